#include "home_screen.h"

#include "shell/screen_registry.h"
#include "shell/screen_stack.h"

#include <QHBoxLayout>

namespace df {

HomeScreen::HomeScreen(const ScreenParts &parts, QWidget *parent)
    : QWidget(parent)
    , _sections(ScreenStack::sectionPages(parts))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(_sections);
}

HomeScreen::~HomeScreen() = default;

} // namespace df
