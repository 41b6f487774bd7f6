#pragma once
// Lays views over one another, bottom to top, each filling the area. Which layers show, and in
// which order, is decided elsewhere (layersFor); each layer's view is made (from the screen table)
// the first time the layer shows and is kept from then on. A layer without an entry is skipped.

#include "frame/place.h"
#include "shell/layer_stack.h"

#include <QPointer>
#include <QWidget>
#include <map>
#include <vector>

namespace df {

class LayerHost : public QWidget
{
    Q_OBJECT
public:
    explicit LayerHost(ViewMaker views, QWidget *parent = nullptr);

    // The view of `layer`, once it has shown; null before.
    QWidget *view(Layer layer) const;
    // Shows the views of `layers` in that order, bottom first, and hides every other view.
    void showLayers(const std::vector<Layer> &layers);
    // The layers whose views are showing, bottom first.
    const std::vector<Layer> &shownLayers() const { return _shown; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *viewFor(Layer layer);
    // Where the view of `layer` goes: the area of a shown layer that holds it, else here.
    QWidget *placeFor(Layer layer) const;

    ViewMaker _make;
    std::map<Layer, QPointer<QWidget>> _views;
    std::vector<Layer> _shown;
};

} // namespace df
