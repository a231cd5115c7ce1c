#!/usr/bin/python3
"""Prints the live records of a DBF table as python3-dbfread reads them, one line per record,
values separated by the unit separator (0x1F), in the canonical forms the DBF tests compare.

usage: dbfread_dump.py TABLE ENCODING [memo]

With "memo", memo fields print their contents (text, or bytes as hex; ~ for none); without it,
"<memo>".
"""
import codecs
import datetime
import decimal
import sys

import dbfread

path, encoding = sys.argv[1], sys.argv[2]
with_memo = len(sys.argv) > 3 and sys.argv[3] == 'memo'
# Bytes a code page leaves undefined read as the control character of the same number, as the
# Windows conversion (and the handler) reads them.
codecs.register_error('as_control', lambda e: (chr(e.object[e.start]), e.start + 1))

# Records as lists: a dict would lose one of two fields with the same name.
table = dbfread.DBF(path, encoding=encoding, ignore_missing_memofile=True, load=False, char_decode_errors='as_control',
                    recfactory=lambda items: [value for _, value in items])
vfp = table.header.dbversion in (0x30, 0x31, 0x32)
memo_types = set('MGW') | (set() if vfp else set('B'))
# dbfread reads a dBase IV memo with the 8 bytes of its block header counted twice: the padding
# that follows the memo is not part of it.
db4_memo = not vfp and table.header.dbversion & 0x08 and table.header.dbversion not in (0xF5, 0xE5)


def canon(field, value):
    if field.type in memo_types and not with_memo:
        return '<memo>'
    if field.type in memo_types and db4_memo and value is not None:
        value = value.rstrip('\0' if isinstance(value, str) else b'\0')
    if value is None:
        return '~'
    if isinstance(value, bool):
        return 'T' if value else 'F'
    if isinstance(value, (float, decimal.Decimal)):
        value = float(value)
        if value.is_integer() and abs(value) < 1e15:
            return str(int(value))
        return repr(value)
    if isinstance(value, int):
        return str(value)
    if isinstance(value, datetime.datetime):
        value = (value + datetime.timedelta(microseconds=500000)).replace(microsecond=0)
        return value.strftime('%Y-%m-%d %H:%M:%S')
    if isinstance(value, datetime.date):
        return value.isoformat()
    if isinstance(value, (bytes, bytearray)):
        return value.hex()
    # One record per line: line ends inside texts are written as \r and \n.
    return str(value).replace('\r', '\\r').replace('\n', '\\n')


out = sys.stdout
for record in table:
    out.write('\x1f'.join(canon(f, v) for f, v in zip(table.fields, record)) + '\n')
