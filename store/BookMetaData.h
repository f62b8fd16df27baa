// The in-memory copy of one `book` row and, when the publication has a demo, of the demo's row.
// Created, loaded and written on the UI thread; download jobs only read a loaded record's
// properties. A reload replaces DemoMetaData with a new object: never keep that pointer across
// a reload.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

class TSqlStmt;

class TBookMetaData
{
public:
    // A record of id 0 stays empty and runs no query.
    explicit TBookMetaData(int ABookId = 0);
    ~TBookMetaData();
    TBookMetaData(const TBookMetaData&) = delete;
    TBookMetaData& operator=(const TBookMetaData&) = delete;

    void LoadBookMetaData(int ABookId);
    void RefreshBookMetaData();
    // Fills the record from a row of a query over every column of `book` (the library query),
    // saving a lookup per publication when the grid is built; the demo is loaded as usual.
    void LoadFromRow(const TSqlStmt& ARow);
    void UpdateDVersion(int ADVersion);
    void UpdateDCover(int ADCover);

    int BookId() const { return FBookId; }
    int Version() const { return FVersion; }
    int DVersion() const { return FDVersion; }
    QString Link() const { return FLink; }
    QString Cover() const { return FCover; }
    QString Name() const { return FName; }
    int Format() const { return FFormat; }
    int DCover() const { return FDCover; }
    int CategoryId() const { return FCategoryId; }
    int Encrypted() const { return FEncrypted; }
    int IsFree() const { return FIsFree; }
    QString Tags() const { return FTags; }
    int Approved() const { return FApproved; }
    int LoginRequired() const { return FLoginRequired; }
    int AccessAllowed() const { return FAccessAllowed; }
    int AccessAllowedOnDevice() const { return FAccessAllowedOnDevice; }
    int FileSize() const { return FFileSize; }
    int BookOrder() const { return FBookOrder; }
    QString Annotation() const { return FAnnotation; }
    QString Author() const { return FAuthor; }
    QString Publisher() const { return FPublisher; }
    QString Year() const { return FYear; }
    QString Isbn() const { return FIsbn; }
    // Invalid when the row has no date.
    QDateTime LastUpdate() const { return FLastUpdate; }
    QString Category() const { return FCategory; }
    int DemoPublicationId() const { return FDemoPublicationId; }
    int Price() const { return FPrice; }
    bool IsDemo() const { return FIsDemo; }
    TBookMetaData* DemoMetaData() const { return FDemoMetaData.get(); }

    // Demo links are followed at most this deep, and never back to a record of the same chain.
    static constexpr int MaxDemoDepth = 8;

private:
    void Load(int ABookId, QList<int>& AChain);
    void LoadDemo(QList<int>& AChain);
    void Clear();
    void Fill(const TSqlStmt& ARow);
    void WriteMarker(const char* AColumn, int AValue);

    int FBookId = 0;
    int FVersion = 0;
    int FDVersion = 0;
    QString FLink;
    QString FCover;
    QString FName;
    int FFormat = 0;
    int FDCover = 0;
    int FCategoryId = 0;
    int FEncrypted = 0;
    int FIsFree = 0;
    QString FTags;
    int FApproved = 0;
    int FLoginRequired = 0;
    int FAccessAllowed = 0;
    int FAccessAllowedOnDevice = 0;
    int FFileSize = 0;
    int FBookOrder = 0;
    QString FAnnotation;
    QString FAuthor;
    QString FPublisher;
    QString FYear;
    QString FIsbn;
    QDateTime FLastUpdate;
    QString FCategory;
    int FDemoPublicationId = 0;
    int FPrice = 0;
    bool FIsDemo = false;
    std::unique_ptr<TBookMetaData> FDemoMetaData;
};
