#pragma once
// One header for tests: GoogleTest, gmock and printers for the Qt types we compare.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QByteArray &b, std::ostream *os)
{
    *os << "QByteArray(\"" << b.toStdString() << "\")";
}
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << '[';
    for (qsizetype i = 0; i < l.size(); ++i)
        *os << (i ? ", \"" : "\"") << l[i].toStdString() << '"';
    *os << ']';
}
QT_END_NAMESPACE

namespace df::testing {

// Whether the tests run under CI (CI=true), where scripts/setup has installed everything a test
// needs and nothing else holds the program's ports.
inline bool underCi()
{
    return qgetenv("CI") == "true";
}

} // namespace df::testing

// Leaves a test that cannot run on this machine, with the reason streamed after it:
//     if (portTaken(54321)) DF_CANNOT_RUN() << "port 54321 is taken";
// A skip on a developer's machine; under CI a failure, since there a skip would only hide that
// the test did not run.
#define DF_CANNOT_RUN()                                                                            \
    return ::testing::internal::AssertHelper(::df::testing::underCi()                              \
                                                 ? ::testing::TestPartResult::kFatalFailure        \
                                                 : ::testing::TestPartResult::kSkip,               \
                                             __FILE__,                                             \
                                             __LINE__,                                             \
                                             "Cannot run here")                                    \
        = ::testing::Message()
