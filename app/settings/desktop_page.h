#pragma once
// The "Desktop" page of the settings (work mode, notifications, floating friends, sparks and
// sound). For now it holds no controls: the device settings it will show are still fixed for
// the run.

#include <QWidget>

namespace df {

// The subtitle of "Hide friends while I share or record my screen": what the switch can promise
// where windows can (or cannot) be kept out of screen captures.
QString hideWhenSharingSubtitle(bool captureExclusion);

class DesktopPage : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
};

} // namespace df
