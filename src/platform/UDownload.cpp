#include "platform/UDownload.h"

#include <cerrno>
#include <cstdio>
#include <curl/curl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/UExceptions.h"
#include "platform/UFileUtil.h"

namespace dalvera {

namespace {

struct TCurlGlobal {
    TCurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~TCurlGlobal() { curl_global_cleanup(); }
};

struct TCurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

struct TFileDeleter {
    void operator()(FILE* file) const {
        if (file != nullptr) std::fclose(file);
    }
};

struct TTransfer {
    FILE* file = nullptr;
    bool writeFailed = false;
    const TDownloadProgress* progress = nullptr;
    bool stopped = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* context) {
    auto* t = static_cast<TTransfer*>(context);
    const size_t bytes = size * count;
    if (std::fwrite(data, 1, bytes, t->file) != bytes) {
        t->writeFailed = true;
        return 0;
    }
    return bytes;
}

int Progress(void* context, curl_off_t total, curl_off_t done, curl_off_t, curl_off_t) {
    auto* t = static_cast<TTransfer*>(context);
    if (t->progress != nullptr && t->progress->OnProgress && !t->progress->OnProgress(done, total)) {
        t->stopped = true;
        return 1;
    }
    return 0;
}

}  // namespace

void DownloadFile(const std::string& url, const std::string& fileName, const TDownloadProgress& progress) {
    static TCurlGlobal global;
    std::unique_ptr<CURL, TCurlDeleter> curl(curl_easy_init());
    if (!curl) throw EInOutError("Cannot start the HTTP client");

    std::string tmp = fileName + ".downloadXXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) throw EInOutError("Cannot create file \"" + tmp + "\". " + SystemErrorText(errno));
    ::fchmod(fd, 0644);  // a source file like any other, not a private one
    std::unique_ptr<FILE, TFileDeleter> file(::fdopen(fd, "wb"));
    if (!file) {
        ::close(fd);
        ::unlink(tmp.c_str());
        throw EInOutError("Cannot create file \"" + tmp + "\". " + SystemErrorText(errno));
    }

    TTransfer transfer;
    transfer.file = file.get();
    transfer.progress = &progress;
    char error[CURL_ERROR_SIZE] = {0};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:60.0) Gecko/20100101 Firefox/60.0");
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);  // status >= 400 is an error
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    const CURLcode rc = curl_easy_perform(c);

    std::string failure;
    if (transfer.stopped) {
        failure = "Download stopped";
    } else if (transfer.writeFailed) {
        failure = "Cannot write file \"" + tmp + "\"";
    } else if (rc != CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        failure = rc == CURLE_HTTP_RETURNED_ERROR ? "HTTP status " + std::to_string(status)
                                                  : (error[0] ? std::string(error) : curl_easy_strerror(rc));
    }
    if (failure.empty() && (std::fflush(file.get()) != 0 || ::fsync(fileno(file.get())) != 0))
        failure = "Cannot write file \"" + tmp + "\". " + SystemErrorText(errno);
    if (std::fclose(file.release()) != 0 && failure.empty()) failure = "Cannot write file \"" + tmp + "\"";
    if (failure.empty() && ::rename(tmp.c_str(), fileName.c_str()) != 0)
        failure = "Cannot write file \"" + fileName + "\". " + SystemErrorText(errno);
    if (!failure.empty()) {
        ::unlink(tmp.c_str());
        throw EInOutError(failure);
    }
}

}  // namespace dalvera
