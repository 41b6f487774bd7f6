#pragma once

#include <QVideoFrame>
#include <QtEndian>

namespace df::testing {

// A film of one green picture; by default tall, narrower than the stage, so black shows beside it.
inline QVideoFrame greenFrame(QSize size = QSize(45, 90))
{
    QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_RGBX8888));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    for (int y = 0; y < frame.height(); ++y) {
        auto *row = reinterpret_cast<quint32 *>(frame.bits(0) + y * frame.bytesPerLine(0));
        for (int x = 0; x < frame.width(); ++x)
            row[x] = qToLittleEndian(quint32(0xff00c800)); // R 0, G 200, B 0, X 255
    }
    frame.unmap();
    return frame;
}

} // namespace df::testing
