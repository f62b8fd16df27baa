// A category of the simulated catalogue with its subcategories.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

class TSimCategory
{
public:
    int Id = 0;
    QString Name;
    QList<TSimCategory> Subcategories;

    QJsonObject ToJson() const;
};
