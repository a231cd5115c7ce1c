// An MDX index file from bytes. Input: one byte choosing the table's dialect (low two bits: dBase
// IV, V, VII) and the seed of the keys added, then the file. See IndexFuzz.h for the walk.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "IndexFuzz.h"
#include "dbf/index/mdx/UMDXFile.h"

using namespace dalvera;
using namespace dalvera::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TFuzzInput in(data, size);
    const std::uint8_t options = in.Byte();
    static constexpr TDBFFormat kFormats[] = {TDBFFormat::dfdBaseIV, TDBFFormat::dfdBaseV, TDBFFormat::dfdBaseVII,
                                              TDBFFormat::dfdBaseV};
    TDBFIndexFileParams params;
    params.tableName = "T";
    params.langDrv = 0x57;
    params.format = kFormats[options & 3u];
    TScratchFolder& scratch = TScratchFolder::Instance();
    scratch.Clear();
    TMDXFile file(scratch.Write("t.mdx", in.TakeRest()));
    ExerciseIndexFile(file, params, options, [](TDBFIndexFile&) {});
    return 0;
}
