#include "e2ee_gate.h"

namespace df {

E2eeGate::E2eeGate(E2ee &engine, QWidget *parent)
    : QWidget(parent)
    , _engine(engine)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

E2eeGate::~E2eeGate() = default;

} // namespace df
