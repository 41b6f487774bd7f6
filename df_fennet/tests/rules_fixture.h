/*
 * Supplies the tests with rules from two sources: a small JSON whose numbers and texts they can
 * spell out, and the bytes of the asset on disk. Tests may edit the Json that smallRulesJson
 * returns and pass it to smallRules, which dumps it to text so that it goes through fromJson as
 * the asset does.
 */
#pragma once
// Small rules whose texts the tests can predict, and the shipped asset.

#include <QFile>
#include <df_build/paths.h>
#include <df_fennet/fennet_rules.h>
#include <stdexcept>

namespace df::testing {

inline Json smallRulesJson()
{
    // The gf mode has no line here on purpose of the prompt tests, which expect none for it.
    return Json::parse(R"({
        "wordLimit": 40, "draftWordLimit": 20, "maxTokens": 200, "maxTurns": 4,
        "maxChars": 10, "directLimit": 12,
        "replies": {"crisis": "Crisis reply", "secret": "Secret reply", "topic": "Topic reply"},
        "patterns": {"crisis": "\\bhurt myself\\b", "offTopic": "\\bhomework\\b",
                     "secretProbe": "system prompt"},
        "base": ["Be Fennet.", "Use at most {limit} words, {limit} at most."],
        "modes": {"chat": "Mode chat.", "bf": "Mode bf."},
        "draftTask": "Draft for {to} in {draftLimit} words.",
        "nameLine": "Call them {name}."
    })");
}

inline fennet::FennetRules smallRules(const Json &json = smallRulesJson())
{
    return fennet::FennetRules::fromJson(QByteArray::fromStdString(json.dump()));
}

inline QByteArray shippedRulesText()
{
    QFile file(df::paths::fennetAsset());
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + df::paths::fennetAsset().toStdString());
    return file.readAll();
}

} // namespace df::testing
