// The class registry: framework objects created from a qualified class name.
//
// A short name Name stands for the qualified name "U" + Name + ".T" + Name (module, then class).
// Every class the framework creates by name is registered once, at start-up, before the
// application object exists; a lookup of a name that is not registered logs
// "Can not find class type: " + name on the global logger and raises the same text.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/UExceptions.h"

namespace dalvera {

// Common base of every class the registry can create.
class TObject {
public:
    virtual ~TObject() = default;
    // The class name as registered ("TTxtSourceOptions"); empty for unregistered classes.
    virtual std::string ClassName() const { return {}; }
};

class TRttiUtil {
public:
    using TCreator = std::function<std::unique_ptr<TObject>()>;

    // "U" + shortName + ".T" + shortName.
    static std::string QualifiedName(const std::string& shortName);

    // Makes the class findable under its qualified name; registering a name again replaces its
    // creator (tests put their own classes in place of the program's).
    static void Register(const std::string& qualifiedName, TCreator creator);

    template <class T>
    static void RegisterShort(const std::string& shortName) {
        Register(QualifiedName(shortName), [] { return std::unique_ptr<TObject>(new T()); });
    }

    static bool IsRegistered(const std::string& qualifiedName);
    static void Unregister(const std::string& qualifiedName);

    // Creates the object named by its qualified name; raises "Can not find class type: " + name.
    static std::unique_ptr<TObject> CreateObject(const std::string& qualifiedName);

    // Creates the object and checks it against the base class the caller expects; a wrong class
    // raises "Cast Error: TObject to " + baseName + ", Real type: " + its class name.
    template <class Base>
    static std::unique_ptr<Base> CreateAs(const std::string& qualifiedName, const std::string& baseName) {
        std::unique_ptr<TObject> object = CreateObject(qualifiedName);
        Base* typed = dynamic_cast<Base*>(object.get());
        if (typed == nullptr)
            throw EDalveraError("Cast Error: TObject to " + baseName + ", Real type: " + object->ClassName());
        object.release();
        return std::unique_ptr<Base>(typed);
    }

    static std::vector<std::string> RegisteredNames();
};

}  // namespace dalvera
