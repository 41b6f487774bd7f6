#pragma once
// The root view, shown once by main: the layers that lie over one another (the page of the
// phase among them), and the message area at the bottom. Every view comes from the screen table;
// this view only decides, on every change of the central state, the companion or the updater,
// which layers show. It holds the companion's driver, which decides the window.

#include "shell/layer_stack.h"
#include "shell/screen_registry.h"

#include <QWidget>
#include <df_core/clock.h>

namespace df {

class CompanionDriver;
class LayerHost;
class MessageArea;

class DovelFennetApp : public QWidget
{
    Q_OBJECT
public:
    // The message area's timing runs on `clock`.
    DovelFennetApp(ScreenParts parts, Clock &clock, QWidget *parent = nullptr);
    ~DovelFennetApp() override;

    // The page of the phase showing now, and, on the home screen, the section's view.
    QWidget *page() const;
    QWidget *sectionView() const;
    const LayerHost &layers() const { return *_layers; }
    MessageArea *messageArea() const { return _messages; }
    // Keeps the companion's window in line with the app.
    CompanionDriver *driver() const { return _driver; }

private:
    void refresh();
    LayerFacts facts() const;

    ScreenParts _parts;
    LayerHost *_layers;
    MessageArea *_messages;
    CompanionDriver *_driver;
    bool _watching = false; // as the layers were last shown
};

} // namespace df
