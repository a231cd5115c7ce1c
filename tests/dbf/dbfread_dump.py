#!/usr/bin/python3
"""Prints the live records of a DBF table as python3-dbfread reads them, one line per record,
values separated by the unit separator (0x1F), in the canonical forms the DBF tests compare.

usage: dbfread_dump.py TABLE ENCODING
"""
import datetime
import decimal
import sys

import dbfread

path, encoding = sys.argv[1], sys.argv[2]
# Records as lists: a dict would lose one of two fields with the same name.
table = dbfread.DBF(path, encoding=encoding, ignore_missing_memofile=True, load=False, char_decode_errors='replace',
                    recfactory=lambda items: [value for _, value in items])
vfp = table.header.dbversion in (0x30, 0x31, 0x32)
memo_types = set('MGW') | (set() if vfp else set('B'))


def canon(field, value):
    if field.type in memo_types:
        return '<memo>'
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
