#pragma once
// parseJson refuses a number too large for a double (1e400) along with the whole input. A reader
// that takes a number it cannot use as missing, and keeps the rest, nulls such numbers first.

#include <QByteArray>
#include <QByteArrayView>

namespace df {

// The JSON text with every number beyond a double's range replaced by null; anything else, even
// malformed text, is left for the parser to judge.
QByteArray nullHugeNumbers(QByteArrayView json);

} // namespace df
