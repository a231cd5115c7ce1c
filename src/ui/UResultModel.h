// The rows of an open query for a grid, fetched on demand: the model starts with the rows the
// run fetched and reads the next block only when the view scrolls to the end of what it has
// (canFetchMore / fetchMore), so a table of any size opens at once and is never copied whole.
//
// The model is read-only: it offers no edits (flags() never holds Qt::ItemIsEditable and there is
// no setData). The vertical header shows the record number, from 1. Numbers are right-aligned.
#pragma once

#include <QAbstractTableModel>
#include <memory>

#include "ui/USqlRunner.h"

namespace dalvera {

class TResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // result: open; the model reads it on the thread it lives in, and its connection must outlive
    // the model.
    explicit TResultModel(std::unique_ptr<TResultSet> result, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool canFetchMore(const QModelIndex& parent = QModelIndex()) const override;
    void fetchMore(const QModelIndex& parent = QModelIndex()) override;

    // Fetches every row left (for a copy of whole columns).
    void FetchAll();
    // The text of a value as the grid shows it.
    QString Text(int row, int column) const;
    const TResultSet& Result() const { return *FResult; }

signals:
    // A fetch failed; the rows fetched before stay.
    void FetchFailed(const QString& message);

private:
    void Announce(size_t rows);

    std::unique_ptr<TResultSet> FResult;
    int FShown = 0;        // rows the views know of (the result may hold more during a fetch)
    bool FFailed = false;  // a fetch failed: no further fetch is tried
};

}  // namespace dalvera
