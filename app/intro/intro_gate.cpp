#include "intro_gate.h"

#include "frame/preferences.h"
#include "intro/intro_tour.h"

#include <QVBoxLayout>

namespace df {

IntroGate::IntroGate(Preferences &prefs,
                     bool captureExclusion,
                     motion::CharacterServices services,
                     QWidget *parent)
    : QWidget(parent)
    , _prefs(prefs)
    , _captureExclusion(captureExclusion)
    , _services(services)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

IntroGate::~IntroGate() = default;

void IntroGate::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (_seen)
        return;
    // Read once per gate: a tour left by quitting shows again on the next start.
    _seen = _prefs.flag(kSeenKey);
    if (*_seen)
        return;
    _tour = new IntroTour(_captureExclusion, _services, this);
    connect(_tour, &IntroTour::done, this, &IntroGate::finish);
    layout()->addWidget(_tour);
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    _tour->show();
}

void IntroGate::finish()
{
    if (!_tour)
        return;
    // Gone at once; stored after, so a failed write costs only the mark.
    _seen = true;
    _tour->hide();
    _tour->deleteLater();
    _tour = nullptr;
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _prefs.setFlag(kSeenKey, true);
}

} // namespace df
