#include "platform/URttiUtil.h"

#include <map>
#include <mutex>

#include "platform/ULog.h"
#include "platform/UStrUtil.h"

namespace dalvera {

namespace {

struct TRegistry {
    std::mutex lock;
    // Qualified names compare without regard to case, as the names in session files do.
    std::map<std::string, TRttiUtil::TCreator, TCaseInsensitiveLess> creators;
};

TRegistry& Registry() {
    static TRegistry registry;
    return registry;
}

}  // namespace

std::string TRttiUtil::QualifiedName(const std::string& shortName) {
    return "U" + shortName + ".T" + shortName;
}

void TRttiUtil::Register(const std::string& qualifiedName, TCreator creator) {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.creators[qualifiedName] = std::move(creator);
}

bool TRttiUtil::IsRegistered(const std::string& qualifiedName) {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.creators.count(qualifiedName) != 0;
}

void TRttiUtil::Unregister(const std::string& qualifiedName) {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.creators.erase(qualifiedName);
}

std::unique_ptr<TObject> TRttiUtil::CreateObject(const std::string& qualifiedName) {
    TCreator creator;
    {
        TRegistry& r = Registry();
        std::lock_guard<std::mutex> guard(r.lock);
        auto it = r.creators.find(qualifiedName);
        if (it != r.creators.end()) creator = it->second;
    }
    if (!creator) {
        const std::string message = "Can not find class type: " + qualifiedName;
        TLog::GetLogger().Error(message);
        throw EDalveraError(message);
    }
    return creator();
}

std::vector<std::string> TRttiUtil::RegisteredNames() {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    std::vector<std::string> names;
    for (const auto& entry : r.creators) names.push_back(entry.first);
    return names;
}

}  // namespace dalvera
