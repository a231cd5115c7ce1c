#include "platform/UExceptions.h"

namespace dalvera {

namespace {

// What every size-limit message holds, and nothing else does.
constexpr std::string_view kLimitMarker = "\" would reach the size limit of ";

}  // namespace

std::string FileSizeLimitText(std::uint64_t limit) {
    std::string text = std::to_string(limit) + " bytes";
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20, kGiB = std::uint64_t{1} << 30;
    if (limit % kGiB == 0)
        text += " (" + std::to_string(limit / kGiB) + " GiB)";
    else if (limit >= kMiB)
        text += " (" + std::to_string(limit / kMiB) + " MiB)";
    return text;
}

EFileSizeLimit::EFileSizeLimit(const std::string& fileName, std::uint64_t limit)
    : EInOutError("File \"" + fileName + std::string(kLimitMarker) + FileSizeLimitText(limit)) {}

std::string FileSizeLimitLine(std::string_view text) {
    const std::size_t at = text.find(kLimitMarker);
    if (at == std::string_view::npos) return {};
    const std::size_t begin = text.find_last_of("\r\n", at);
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    const std::size_t from = begin == std::string_view::npos ? 0 : begin + 1;
    return std::string(text.substr(from, end - from));
}

}  // namespace dalvera
