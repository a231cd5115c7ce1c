// Finding a window's controls by objectName in window tests.
#pragma once

#include <QString>
#include <QWidget>
#include <gtest/gtest.h>

namespace dalvera::test {

// The child named name; a missing one fails the test (and gives nullptr).
template <class T>
T* Child(QWidget& form, const char* name) {
    T* child = form.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

}  // namespace dalvera::test
