// Downloads one web address into a file: redirects are followed, TLS certificates and host names
// are checked, a status of 400 or more is an error, and the body goes to a temporary file beside
// the target that is renamed over it only when the whole transfer succeeded, so a failed download
// never leaves a half-written source file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace dalvera {

struct TDownloadProgress {
    // Called while data arrives: bytes so far and the announced total (0 when unknown). Returning
    // false stops the transfer, which then fails with "Download stopped".
    std::function<bool(std::int64_t done, std::int64_t total)> OnProgress;
};

// Raises EInOutError with the reason (curl's text, or "HTTP status N") on failure.
void DownloadFile(const std::string& url, const std::string& fileName, const TDownloadProgress& progress = {});

}  // namespace dalvera
