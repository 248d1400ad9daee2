/*
 * Static registrars fill a map from name to factory before main runs. main then builds a temporary
 * home, separates its own option from QtTest's arguments and runs the chosen suites in name order
 * under one QApplication. The environment has to be set before that object is built, since Qt
 * reads it during construction.
 */
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <map>
#include <vector>

#include "tests/qtsupport/qt_test_main.h"

namespace zqttest {

namespace {
// Being built on first use, the map is ready for registrars in other source files, whatever order
// they run in.
std::map<std::string, SuiteFactory>& Suites() {
    static std::map<std::string, SuiteFactory> suites;
    return suites;
}
}  // namespace

bool RegisterSuite(const char* name, SuiteFactory factory) {
    // emplace keeps the first factory if a name comes twice; the return value is true either way.
    Suites().emplace(name, std::move(factory));
    return true;
}

}  // namespace zqttest

int main(int argc, char** argv) {
    QTemporaryDir home;
    if (!home.isValid()) {
        return 1;
    }
    for (const char* folder : {"config", "data", "runtime"}) {
        QDir(home.path()).mkdir(QString::fromLatin1(folder));
    }
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", home.filePath(QStringLiteral("runtime")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    // "-suite NAME" picks one class; every other argument goes to QtTest.
    std::string only;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-suite") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else {
            rest.push_back(argv[i]);
        }
    }
    int restCount = static_cast<int>(rest.size());
    QApplication app(restCount, rest.data());
    int failed = 0;
    bool ran = false;
    for (const auto& [name, factory] : zqttest::Suites()) {
        if (!only.empty() && name != only) {
            continue;
        }
        ran = true;
        std::unique_ptr<QObject> suite = factory();
        failed += QTest::qExec(suite.get(), restCount, rest.data());
    }
    // A suite name that matches nothing also exits with 1, so a misspelt name cannot pass.
    return ran ? (failed == 0 ? 0 : 1) : 1;
}
