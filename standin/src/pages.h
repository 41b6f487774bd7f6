#pragma once
// The few HTML pages the stand-in shows to a person: the consent page that stands in for Google,
// and the development mailbox. Every text from outside goes through escapeHtml.

#include "store.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace df::standin {

QString escapeHtml(const QString &text);

struct ConsentPage
{
    QString flowId;
    QString email; // prefilled test address
    QString returnsTo; // where the browser goes next, shown to the person
    QString error; // shown above the form when not empty
};

QByteArray consentPageHtml(const ConsentPage &page);

// A page with a heading and one paragraph.
QByteArray messagePageHtml(const QString &title, const QString &text);

// The mailbox, newest first.
QByteArray mailPageHtml(const std::vector<Mail> &mail);

// Milliseconds since the epoch as ISO 8601 in UTC with milliseconds: "2026-01-15T12:00:00.000Z".
QString isoTime(qint64 ms);

} // namespace df::standin
