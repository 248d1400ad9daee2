#pragma once
// Several QtTest classes in one executable, each also runnable alone ("-suite NAME") so that ctest
// lists every class. The main function points the XDG folders at fresh temporary ones before Qt
// starts, so no test ever reads or writes the user's settings or desktop entries.

#include <QObject>
#include <functional>
#include <memory>
#include <string>

namespace zqttest {

using SuiteFactory = std::function<std::unique_ptr<QObject>()>;
bool RegisterSuite(const char* name, SuiteFactory factory);

}  // namespace zqttest

#define Z_REGISTER_QTEST(Class)                            \
    [[maybe_unused]] static const bool registered##Class = \
        zqttest::RegisterSuite(#Class, [] { return std::unique_ptr<QObject>(std::make_unique<Class>()); })
