/*
 * Fits a character view into a box of fixed size, creating the view when the first person arrives
 * and reusing it for later ones.
 */
#include "watch/person_box.h"

#include <algorithm>

namespace df {

PersonBox::PersonBox(
    QSize box, double size, std::optional<Gesture> gesture, QWidget *parent, int top)
    : QWidget(parent)
    , _size(std::min({ size,
                       box.width() / CharacterView::kBoxWidth,
                       box.height() / CharacterView::kBoxHeight }))
    , _gesture(std::move(gesture))
    , _top(top)
{
    setFixedSize(box);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PersonBox::setPerson(const std::optional<api::Profile> &person)
{
    if (!person) {
        if (_view)
            _view->hide();
        return;
    }
    if (!_view) {
        CharacterView::State look;
        look.gesture = _gesture;
        look.size = _size;
        _view = new CharacterView(*person, look, this);
        place();
    } else if (_view->profile() != *person) {
        _view->setProfile(*person);
    }
    _view->show();
}

CharacterView *PersonBox::person() const
{
    // isHidden() rather than isVisible(), so the answer holds before the window itself is shown.
    return _view && !_view->isHidden() ? _view : nullptr;
}

void PersonBox::resizeEvent(QResizeEvent *)
{
    place();
}

void PersonBox::place()
{
    if (!_view)
        return;
    const QSize box = _view->sizeHint().shrunkBy(_view->contentsMargins());
    // Centred in the space below the top offset: height 90, top 8 and a character 70 high give y =
    // 14.
    const QPoint at((width() - box.width()) / 2, _top + (height() - _top - box.height()) / 2);
    _view->setGeometry(QRect(at, box).marginsAdded(_view->contentsMargins()));
}

} // namespace df
