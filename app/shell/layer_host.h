#pragma once
// Lays views over one another, bottom to top, each filling the area. Which of them exist, and in
// which order, is decided elsewhere (layersFor); a layer that has no view yet is skipped.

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
    explicit LayerHost(QWidget *parent = nullptr);

    // `view` becomes the view of `layer` (and this host's child); hidden until the layer is shown.
    void setView(Layer layer, QWidget *view);
    QWidget *view(Layer layer) const;
    // Shows the views of `layers` in that order, bottom first, and hides every other view.
    void showLayers(const std::vector<Layer> &layers);
    // The layers whose views are showing, bottom first.
    const std::vector<Layer> &shownLayers() const { return _shown; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    std::map<Layer, QPointer<QWidget>> _views;
    std::vector<Layer> _shown;
};

} // namespace df
