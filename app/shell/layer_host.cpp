/*
 * Keeps one view per layer and makes it on first need. showLayers() has viewFor() fetch or make
 * each view, hides those not listed, then shows and raises the rest in order, so the last one ends
 * on top.
 */
#include "layer_host.h"

#include <algorithm>

namespace df {

LayerHost::LayerHost(ViewMaker views, QWidget *parent)
    : QWidget(parent)
    , _make(std::move(views))
{ }

QWidget *LayerHost::view(Layer layer) const
{
    const auto it = _views.find(layer);
    return it == _views.end() ? nullptr : it->second.data();
}

QWidget *LayerHost::viewFor(Layer layer)
{
    if (QWidget *made = view(layer))
        return made;
    QWidget *made = _make(layer);
    // A null view is not stored, so the maker is asked again next time.
    if (!made)
        return nullptr;
    QWidget *place = placeFor(layer);
    made->setParent(place);
    made->setGeometry(place->rect());
    _views[layer] = made;
    return made;
}

QWidget *LayerHost::placeFor(Layer layer) const
{
    // Only views already made can hold others, so a holder must come before its layers in the
    // list; a view is not moved once placed.
    for (const auto &[holder, view] : _views)
        if (const auto *holds = dynamic_cast<const HoldsLayers *>(view.data()))
            if (holder != layer && holds->holds(layer))
                return holds->layerArea();
    return const_cast<LayerHost *>(this);
}

void LayerHost::showLayers(const std::vector<Layer> &layers)
{
    std::vector<Layer> shown;
    for (const Layer layer : layers)
        if (viewFor(layer))
            shown.push_back(layer);
    for (const auto &[layer, view] : _views)
        if (view && std::find(shown.begin(), shown.end(), layer) == shown.end())
            view->hide();
    for (const Layer layer : shown) {
        QWidget *v = view(layer);
        v->show();
        v->raise();
    }
    _shown = std::move(shown);
}

void LayerHost::resizeEvent(QResizeEvent *)
{
    // Views inside another view's area are left alone here.
    for (const auto &[layer, view] : _views)
        if (view && view->parentWidget() == this)
            view->setGeometry(rect());
}

} // namespace df
