// The INI engine on file text. Input: a section name and a key name (first two lines, kept to
// letters, digits and '_'), a value (third line), then the file text. Properties checked:
// - what a file reads is what it reads again after being written out (Text) and loaded back;
// - a value written under a section and key reads back exactly, also after that round trip.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "platform/UIniFile.h"

using namespace dalvera;
using namespace dalvera::fuzz;

namespace {

std::string NameOf(std::string_view line, const char* fallback) {
    std::string name;
    for (char c : line)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') name += c;
    return name.empty() ? fallback : name;
}

using TModel = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

TModel Model(const TIniFile& ini) {
    TModel model;
    for (const std::string& section : ini.ReadSections()) model.emplace_back(section, ini.ReadSectionValues(section));
    return model;
}

void ExpectValue(const TIniFile& ini, const std::string& section, const std::string& key, const std::string& value,
                 const char* when) {
    const std::string read = ini.ReadString(section, key, "\x01 missing");
    if (read != value) Fail(std::string(when) + ": [" + section + "] " + key + " reads \"" + read + "\", not \"" + value + "\"");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TFuzzInput in(data, size);
    const std::string section = NameOf(in.Line(), "S");
    const std::string key = NameOf(in.Line(), "K");
    std::string value(in.Line());
    // A value is one line: the engine cannot store a line end in it.
    for (char& c : value)
        if (c == '\r') c = ' ';
    const std::string_view text = in.TakeRest();

    TIniFile ini;
    ini.SetText(text);
    const TModel before = Model(ini);
    for (const auto& [name, values] : before) {
        ini.ReadSection(name);
        for (const auto& [k, v] : values) ini.ReadInteger(name, k, 0);
    }
    TIniFile again;
    again.SetText(ini.Text());
    if (Model(again) != before) Fail("the file reads differently after being written out and loaded back");

    ini.WriteString(section, key, value);
    ExpectValue(ini, section, key, value, "after writing");
    again.SetText(ini.Text());
    ExpectValue(again, section, key, value, "after writing out and loading back");

    ini.DeleteKey(section, key);
    ini.EraseSection(section);
    if (ini.SectionExists(section)) Fail("[" + section + "] still exists after being erased");
    return 0;
}
