// The desktop's rules in the app's one style sheet: the overlay's windows are top-level widgets
// of the app, so every rule reaches the app's window too unless it is keyed to the desktop's own
// widgets.
#include "widgets/theme.h"
#include "widgets/theme_sheets.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace df {
namespace {

// Each selector of a sheet, rules split at their braces and selector lists at their commas.
QStringList selectorsOf(const QString &sheet)
{
    QStringList selectors;
    for (const QString &rule : sheet.split(QLatin1Char('}'), Qt::SkipEmptyParts)) {
        const qsizetype open = rule.indexOf(QLatin1Char('{'));
        if (open < 0)
            continue;
        for (const QString &selector : rule.left(open).split(QLatin1Char(',')))
            selectors << selector.trimmed();
    }
    return selectors;
}

QSet<QString> variantsIn(const QString &sheet)
{
    static const QRegularExpression variant(QStringLiteral("\\[variant=\"([^\"]+)\"\\]"));
    QSet<QString> found;
    for (auto it = variant.globalMatch(sheet); it.hasNext();)
        found.insert(it.next().captured(1));
    return found;
}

TEST(DesktopSheet, EveryRuleIsKeyedToTheDesktopsOwnWidgets)
{
    const Theme theme = makeTheme();
    const QString desktop = desktopSheet(theme.colors, theme.shapes);
    const QStringList selectors = selectorsOf(desktop);
    ASSERT_GT(selectors.size(), 20) << desktop.toStdString();
    for (const QString &selector : selectors) {
        // A variant, an object name or a class of the app's own.
        const bool keyed = selector.contains(QStringLiteral("[variant=\""))
            || selector.contains(QLatin1Char('#')) || selector.contains(QStringLiteral("df--"));
        EXPECT_TRUE(keyed) << selector.toStdString() << " reaches every widget of its kind";
    }

    // The desktop's variants are its own: a variant the rest of the sheet keys too would take
    // both looks at once.
    QString rest = theme.styleSheet;
    ASSERT_TRUE(rest.contains(desktop));
    rest.remove(desktop);
    const QSet<QString> shared = variantsIn(desktop) & variantsIn(rest);
    EXPECT_TRUE(shared.isEmpty())
        << QStringList(shared.begin(), shared.end()).join(QStringLiteral(", ")).toStdString();
}

} // namespace
} // namespace df
