// ftindexrun CATALOGUE INDEX KEY BOOKS PROGRAM: one indexing pass over a data folder, then exits.
#include "fulltext/FtIndexer.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6)
        return 2;
    TFtIndexer indexer(TFtSources{args[1], args[2], args[3], args[4], args[5]});
    QObject::connect(&indexer, &TFtIndexer::Idle, &app, &QCoreApplication::quit);
    indexer.Start();
    return app.exec();
}
