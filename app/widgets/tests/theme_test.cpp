#include "widgets/theme.h"

#include "tests/themed.h"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <df_build/paths.h>
#include <df_testkit/testkit.h>

namespace {

QPushButton *button(const QString &text, const char *variant, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    if (variant)
        b->setProperty("variant", QString::fromLatin1(variant));
    return b;
}

QColor centreOf(const QImage &image, const QWidget *w, const QWidget *root)
{
    return image.pixelColor(w->mapTo(root, w->rect().center()));
}

} // namespace

TEST(Theme, ControlsWearTheirRolesColours)
{
    QApplication &app = *qobject_cast<QApplication *>(QCoreApplication::instance());
    const QPalette oldPalette = app.palette();
    const QString oldSheet = app.styleSheet();
    df::applyTheme(app);
    const df::Theme theme = df::makeTheme();

    QWidget window;
    window.resize(360, 320);
    auto *outer = new QVBoxLayout(&window);
    auto *card = new QFrame(&window);
    card->setProperty("variant", QStringLiteral("card"));
    outer->addWidget(card);
    auto *layout = new QVBoxLayout(card);
    auto *title = new QLabel(QStringLiteral("Welcome back"), card);
    auto *email = new QLineEdit(card);
    email->setPlaceholderText(QStringLiteral("Email"));
    auto *filled = button(QStringLiteral("Sign in"), nullptr, card);
    auto *outlined = button(QStringLiteral("Create account"), "outlined", card);
    auto *chip = button(QStringLiteral("wave"), "chip", card);
    chip->setCheckable(true);
    chip->setChecked(true);
    for (QWidget *w : { static_cast<QWidget *>(title),
                        static_cast<QWidget *>(email),
                        static_cast<QWidget *>(filled),
                        static_cast<QWidget *>(outlined),
                        static_cast<QWidget *>(chip) })
        layout->addWidget(w);

    window.show();
    const QImage shot = window.grab().toImage();
    QDir().mkpath(df::paths::screenshots());
    shot.save(df::paths::screenshots() + QStringLiteral("/theme-controls.png"));

    EXPECT_EQ(shot.pixelColor(3, 3), theme.colors.cream) << "window surface";
    EXPECT_EQ(centreOf(shot, card, &window).rgb(), theme.colors.white.rgb()) << "cards are white";
    EXPECT_EQ(shot.pixelColor(filled->mapTo(&window, QPoint(12, filled->height() / 2))),
              theme.colors.plum)
        << "filled buttons are plum";
    EXPECT_EQ(shot.pixelColor(outlined->mapTo(&window, QPoint(12, outlined->height() / 2))),
              theme.colors.white)
        << "outlined buttons show the card through";
    EXPECT_EQ(shot.pixelColor(chip->mapTo(&window, QPoint(12, chip->height() / 2))),
              theme.colors.lavender)
        << "a selected chip is lavender";
    EXPECT_EQ(shot.pixelColor(email->mapTo(&window, QPoint(email->width() - 20, 6))),
              theme.colors.white)
        << "inputs are filled white";

    app.setStyleSheet(oldSheet);
    app.setPalette(oldPalette);
}

// The looks views ask for by variant instead of a sheet of their own: each shows its role's
// colours.
TEST(Theme, VariantsWearTheirRolesColours)
{
    const df::testing::Themed themed;
    const df::ThemeColors colors;
    struct Case
    {
        const char *variant;
        QColor ground; // at the centre
        QColor text;
    };
    const Case cases[] = {
        { "errorLine", colors.white, colors.rose },
        { "overlayCard", colors.cream, colors.ink },
    };
    // Each on a white card, so a ground of its own shows.
    QFrame card;
    card.setProperty("variant", QStringLiteral("card"));
    auto *column = new QVBoxLayout(&card);
    std::vector<QWidget *> shown;
    for (const Case &c : cases) {
        QWidget *w = new QLabel(&card);
        w->setAttribute(Qt::WA_StyledBackground);
        w->setProperty("variant", QString::fromLatin1(c.variant));
        w->setFixedSize(120, 40);
        column->addWidget(w);
        shown.push_back(w);
    }
    card.show();
    const QImage shot = card.grab().toImage();
    for (size_t i = 0; i < shown.size(); ++i) {
        const QWidget *w = shown[i];
        EXPECT_EQ(centreOf(shot, w, &card).rgb(), cases[i].ground.rgb()) << cases[i].variant;
        EXPECT_EQ(w->palette().color(w->foregroundRole()).rgb(), cases[i].text.rgb())
            << cases[i].variant;
    }
}
