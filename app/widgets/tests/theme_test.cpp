/*
 * Checks the theme by its effect: widgets are put on a card, grabbed as an image, and single
 * pixels are compared with the theme's colours. The look of a widget is picked by its "variant"
 * property, which the sheet matches. Palette and sheet belong to the whole application, so the
 * first test saves and restores them itself, while the others hold a Themed object for as long as
 * they need the theme.
 */
#include "tests/themed.h"
#include "widgets/theme.h"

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

// A null variant leaves the property unset, which gives the plain button look. The property is set
// before the button is first shown, since Qt does not re-evaluate sheet rules by itself when a
// property changes later.
QPushButton *button(const QString &text, const char *variant, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    if (variant)
        b->setProperty("variant", QString::fromLatin1(variant));
    return b;
}

// The image must be a grab of `root` at one image pixel per widget pixel. An 80 by 30 widget at
// (100, 50) has its centre at (39, 14), so the pixel read is (139, 64).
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

    // A point in the margin the outer layout leaves around the card, so the window itself is seen.
    EXPECT_EQ(shot.pixelColor(3, 3), theme.colors.cream) << "window surface";
    EXPECT_EQ(centreOf(shot, card, &window).rgb(), theme.colors.white.rgb()) << "cards are white";
    // Read 12 pixels in at half height, past the border and short of the centred text, so that the
    // ground is sampled.
    EXPECT_EQ(shot.pixelColor(filled->mapTo(&window, QPoint(12, filled->height() / 2))),
              theme.colors.plum)
        << "filled buttons are plum";
    EXPECT_EQ(shot.pixelColor(outlined->mapTo(&window, QPoint(12, outlined->height() / 2))),
              theme.colors.white)
        << "outlined buttons show the card through";
    EXPECT_EQ(shot.pixelColor(chip->mapTo(&window, QPoint(12, chip->height() / 2))),
              theme.colors.lavender)
        << "a selected chip is lavender";
    // Taken near the right end because the placeholder starts at the left.
    EXPECT_EQ(shot.pixelColor(email->mapTo(&window, QPoint(email->width() - 20, 6))),
              theme.colors.white)
        << "inputs are filled white";

    // The checks above are EXPECTs, which carry on after a failure, so this is reached even then
    // and later tests do not inherit the theme.
    app.setStyleSheet(oldSheet);
    app.setPalette(oldPalette);
}

// The red line under a field asks for its look by variant: rose words on whatever lies below.
TEST(Theme, AnErrorLineIsRoseOnWhatLiesBelow)
{
    const df::testing::Themed themed;
    const df::ThemeColors colors;
    QFrame card;
    card.setProperty("variant", QStringLiteral("card"));
    auto *column = new QVBoxLayout(&card);
    auto *line = new QLabel(&card);
    line->setProperty("variant", QStringLiteral("errorLine"));
    line->setFixedSize(120, 40);
    column->addWidget(line);
    card.show();
    const QImage shot = card.grab().toImage();
    // The words' colour is read from the palette, since the label has no text; that also leaves
    // its centre free to show the ground.
    EXPECT_EQ(line->palette().color(line->foregroundRole()).rgb(), colors.rose.rgb());
    EXPECT_EQ(centreOf(shot, line, &card).rgb(), colors.white.rgb()) << "no ground of its own";
}

// A name the sheet leaves unfilled, or a rule Qt cannot read, drops rules without a word: Qt
// ignores a declaration it cannot read, and a sheet it cannot parse loses every rule.
TEST(Theme, TheSheetIsFilledAndReadable)
{
    const QString sheet = df::makeTheme().styleSheet;
    EXPECT_FALSE(sheet.contains(u'%')) << sheet.mid(sheet.indexOf(u'%'), 40).toStdString();

    // Static because a message handler is a plain function pointer and its lambda can capture
    // nothing. It outlives the test, hence the clear for repeated runs.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) { warnings << text; });
    {
        // Polishing makes Qt read the sheet without showing a window. The handler takes messages
        // of every type, so any output within this block fails the test.
        df::testing::Themed themed;
        QLabel label(QStringLiteral("polished"));
        label.ensurePolished();
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}
