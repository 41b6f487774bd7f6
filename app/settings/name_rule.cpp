/*
 * Judges a name after trimming, refusing one that is too long instead of cutting it, and holds
 * fields to the same limit.
 */
#include "name_rule.h"

#include "widgets/character_limit.h"

#include <df_core/text.h>

namespace df {

std::optional<QString> chosenName(const QString &typed)
{
    const QString name = typed.trimmed();
    if (name.isEmpty() || graphemeCount(name) > kLongestName)
        return std::nullopt;
    return name;
}

void limitNameField(QLineEdit *field)
{
    limitCharacters(field, kLongestName);
}

} // namespace df
