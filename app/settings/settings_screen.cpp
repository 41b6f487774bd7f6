#include "settings_screen.h"

#include "settings/account_page.h"
#include "shell/screen_registry.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace df {
namespace {

struct SettingsStyle
{
    int columnWidth = 640;
    int margin = 24;
};

} // namespace

SettingsScreen::SettingsScreen(const ScreenParts &parts, QWidget *parent)
    : QWidget(parent)
{
    const SettingsStyle style;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto *sheet = new QWidget;
    scroll->setWidget(sheet);
    auto *row = new QHBoxLayout(sheet);
    row->setContentsMargins(style.margin, style.margin, style.margin, style.margin);
    _page = new AccountPage(parts.state, parts.e2ee, parts.clock, sheet);
    _page->setMaximumWidth(style.columnWidth);
    // The page takes the width up to its maximum; the sides share what is left.
    row->addStretch(1);
    row->addWidget(_page, 1000);
    row->addStretch(1);
}

SettingsScreen::~SettingsScreen() = default;

} // namespace df
