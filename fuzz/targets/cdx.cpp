// A CDX index file from bytes. Input: one byte choosing the key type given to every tag (low
// three bits), whether tags whose key length allows it are nullable (bit 3), and the seed of the
// keys added, then the file. The file does not store key types: after each Open every tag gets
// one, as the table handler does from the key expression. See IndexFuzz.h for the walk.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "IndexFuzz.h"
#include "dbf/index/cdx/UCDXFile.h"

using namespace dalvera;
using namespace dalvera::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TFuzzInput in(data, size);
    const std::uint8_t options = in.Byte();
    static constexpr char kKeyTypes[] = {'C', 'N', 'D', 'I', 'T', 'Y', 'B', 0};
    const char keyType = kKeyTypes[options & 7u];
    const bool nullable = (options & 8u) != 0;
    TDBFIndexFileParams params;
    params.tableName = "T";
    params.langDrv = 0x03;
    params.format = TDBFFormat::dfVisualFoxPro;
    TScratchFolder& scratch = TScratchFolder::Instance();
    scratch.Clear();
    TCDXFile file(scratch.Write("t.cdx", in.TakeRest()));
    ExerciseIndexFile(file, params, options, [&](TDBFIndexFile& f) {
        if (keyType == 0) return;
        for (int tag = 0; tag < f.TagCount(); ++tag) f.SetTagKeyType(tag, keyType, nullable && f.Tag(tag).keyLength > 1);
    });
    return 0;
}
