#include "layer_host.h"

#include <algorithm>

namespace df {

LayerHost::LayerHost(QWidget *parent)
    : QWidget(parent)
{ }

void LayerHost::setView(Layer layer, QWidget *view)
{
    view->setParent(this);
    view->setGeometry(rect());
    view->hide();
    _views[layer] = view;
}

QWidget *LayerHost::view(Layer layer) const
{
    const auto it = _views.find(layer);
    return it == _views.end() ? nullptr : it->second.data();
}

void LayerHost::showLayers(const std::vector<Layer> &layers)
{
    std::vector<Layer> shown;
    for (const Layer layer : layers)
        if (view(layer))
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
    for (const auto &[layer, view] : _views)
        if (view)
            view->setGeometry(rect());
}

} // namespace df
