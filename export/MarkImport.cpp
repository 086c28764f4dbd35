/*
 * Takes the marks of a .csv or .geojson file into a MarkStore under the requested map name, or in
 * a dry run only reads and counts them. importMarks checks the request and builds the MarkReader
 * for the format, whose constructor checks the header or document and whose next() fills one mark
 * per call. For storing, ReadAhead runs that reader on a second thread and passes batches through
 * a queue to appendMarks, which pulls marks one by one. Input that does not fit throws BadMark,
 * which becomes the outcome's message. The file and the reader must outlive the ReadAhead.
 */
#include "export/MarkImport.h"

#include "export/ExportFormat.h"
#include "export/GeoJsonWriter.h"
#include "platform/Convert.h"
#include "platform/Database.h"
#include "platform/Failure.h"
#include "platform/MapUnits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <charconv>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace mapexport {

namespace {

constexpr qint64 kProgressEvery = 1024;

// A mark of the file that cannot come in: where it is and why.
struct BadMark {
    QString message;
};

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Reads the marks of a file one at a time; throws BadMark at the first that fails.
class MarkReader {
  public:
    virtual ~MarkReader() = default;
    // Returns false at the end. The fields of mark are set one after another, so a mark whose
    // reading threw may be half filled and must not be used.
    virtual bool next(mapdb::NewMark& mark) = 0;
};

// The range is checked before the cast, since converting a double beyond the range of float is
// undefined behaviour: 1e39 gives nothing. NaN needs the isfinite test, because comparing it with
// the maximum is false.
std::optional<float> singlePrecision(double value) {
    if (!std::isfinite(value) || std::abs(value) > double(std::numeric_limits<float>::max())) {
        return std::nullopt;
    }
    return float(value);
}

bool isShape(const QString& shape) {
    return mapdb::parseShape(shape) != mapdb::Shape::None;
}

QString notAShape(const QString& shape) {
    return QStringLiteral("the shape \"%1\" is neither \"%2\" nor \"%3\"")
        .arg(shape, QLatin1String(mapdb::kSquareText), QLatin1String(mapdb::kCircleText));
}

// ---- CSV ----

// The records of an RFC 4180 file, read in blocks: a field between double quotes may hold
// commas, doubled quotes and line breaks; lines end in CR LF, LF or CR.
class CsvRecords {
  public:
    explicit CsvRecords(QIODevice& in) : in_(in) {}

    // The next record's fields as bytes, and the line it begins on; false at the end. Throws
    // BadMark for a quote that is never closed, or text after a closing quote.
    bool next(std::vector<QByteArray>& fields, qint64& line) {
        fields.clear();
        int c = get();
        if (c < 0) {
            return false;
        }
        // Taken before the record is read, because line_ moves on with each line break inside a
        // quoted field.
        line = line_;
        QByteArray field;
        // At the top of each turn c is the first byte after the previous separator, already read
        // but not yet handled. It may itself be a comma or a line end, which makes the field
        // empty.
        while (true) {
            if (c == '"') {
                const qint64 opened = line_;
                while (true) {
                    c = get();
                    if (c < 0) {
                        throw BadMark{
                            QStringLiteral("line %1: a quoted field is never closed").arg(opened)};
                    }
                    if (c == '"') {
                        // A quote followed by another stands for one quote: the second is dropped
                        // and the first is added below, so "5"" pipe" comes out as 5" pipe. With
                        // anything else after it, the quote closes the field.
                        if (peek() != '"') {
                            break;
                        }
                        get();
                    } else if (c == '\n' || (c == '\r' && peek() != '\n')) {
                        // CR LF counts once, at its LF; a CR counts by itself only when no LF
                        // follows.
                        ++line_;
                    }
                    field += char(c);
                }
                c = get();
                if (c >= 0 && c != ',' && c != '\r' && c != '\n') {
                    throw BadMark{
                        QStringLiteral("line %1: text follows a field's closing quote").arg(line_)};
                }
            } else {
                while (c >= 0 && c != ',' && c != '\r' && c != '\n') {
                    if (c == '"') {
                        throw BadMark{QStringLiteral("line %1: a double quote inside a field "
                                                     "that does not stand in quotes")
                                          .arg(line_)};
                    }
                    field += char(c);
                    c = get();
                }
            }
            fields.push_back(field);
            field.clear();
            if (c == ',') {
                c = get();
                if (c < 0 || c == '\r' || c == '\n') {
                    fields.emplace_back();  // an empty last field
                } else {
                    continue;
                }
            }
            if (c == '\r' && peek() == '\n') {
                get();
            }
            // A last line without a line break is still a record; there is just no line end to
            // count.
            if (c >= 0) {
                ++line_;
            }
            return true;
        }
    }

  private:
    int get() {
        if (pos_ == buffer_.size() && !fill()) {
            return -1;
        }
        // The cast keeps bytes from 0x80 up positive. As a signed char, 0xFF would read as -1,
        // which means the end of the file here.
        return static_cast<unsigned char>(buffer_[pos_++]);
    }
    int peek() {
        // The buffer is refilled only when every byte of it has been used, so looking ahead loses
        // nothing, and a CR LF or a doubled quote split between two blocks is still seen as a
        // pair.
        if (pos_ == buffer_.size() && !fill()) {
            return -1;
        }
        return static_cast<unsigned char>(buffer_[pos_]);
    }
    bool fill() {
        buffer_ = in_.read(1 << 20);
        pos_ = 0;
        // Only the start of the file can hold the mark. Left in, it would become part of the first
        // column's name, and a leading "item" would not be found.
        if (!started_) {
            started_ = true;
            if (buffer_.startsWith("\xEF\xBB\xBF")) {
                pos_ = 3;  // a byte-order mark, as some spreadsheets write
            }
        }
        return pos_ < buffer_.size();
    }

    QIODevice& in_;
    QByteArray buffer_;
    qsizetype pos_ = 0;
    bool started_ = false;
    qint64 line_ = 1;
};

class CsvReader final : public MarkReader {
  public:
    // Column names are compared byte for byte, letter case and spaces included. The columns may
    // stand in any order, and others, such as the map coordinates a table can gain, are passed
    // over. Of two columns with the same name, the last one counts.
    CsvReader(QIODevice& in, QString mapName, const QString& path)
        : records_(in), mapName_(std::move(mapName)) {
        qint64 line = 0;
        std::vector<QByteArray> header;
        if (!records_.next(header, line)) {
            throw BadMark{QStringLiteral("the file is empty")};
        }
        columns_ = int(header.size());
        // The places in this list are the numbers text() and number() are called with: 0 is item,
        // 3 is x, 6 is y2. For a first line "x,y,item,area,shape,x2,y2", index_[0] becomes 2 and
        // index_[3] becomes 0.
        const char* needed[] = {"item", "area", "shape", "x", "y", "x2", "y2"};
        for (int i = 0; i < 7; ++i) {
            int found = -1;
            for (int k = 0; k < columns_; ++k) {
                if (header[std::size_t(k)] == needed[i]) {
                    found = k;
                }
            }
            if (found < 0) {
                throw BadMark{QStringLiteral("its first line has no column \"%1\" (it needs the "
                                             "columns item, area, shape, x, y, x2 and y2 as an "
                                             "export of %2 writes them)")
                                  .arg(QLatin1String(needed[i]), shown(path))};
            }
            index_[i] = found;
        }
    }

    bool next(mapdb::NewMark& mark) override {
        qint64 line = 0;
        // A blank line comes from CsvRecords as one empty field. It is passed over but still
        // counted, so later messages name the right line.
        do {
            if (!records_.next(fields_, line)) {
                return false;
            }
        } while (fields_.size() == 1 && fields_[0].isEmpty());  // a blank line
        // This must come before text() and number(): the entries of index_ are below columns_, so
        // only a record with that many fields can be indexed by them without a further check.
        if (int(fields_.size()) != columns_) {
            throw BadMark{QStringLiteral("line %1: %2 fields where the first line names %3 "
                                         "columns")
                              .arg(line)
                              .arg(fields_.size())
                              .arg(columns_)};
        }
        mark.item = text(line, 0, "item");
        mark.quantity = text(line, 1, "area");
        mark.shape = text(line, 2, "shape");
        if (!isShape(mark.shape)) {
            throw BadMark{QStringLiteral("line %1: %2").arg(line).arg(notAShape(mark.shape))};
        }
        // The numbers are taken as they stand, already in map units, while GeoJsonReader has to
        // turn pixels into units first.
        mark.start = {number(line, 3, "x"), number(line, 4, "y")};
        mark.end = {number(line, 5, "x2"), number(line, 6, "y2")};
        mark.mapName = mapName_;
        mark.endMapName = mapName_;
        return true;
    }

  private:
    QString text(qint64 line, int which, const char* name) {
        const QByteArray& bytes = fields_[std::size_t(index_[which])];
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The decoder's call returns a proxy that is decoded only on conversion to QString, so the
        // result needs this type, not auto, before hasError() is asked. Being stateless, the
        // decoder also reports a character cut off at the end of the field.
        QString value = decoder(bytes);
        if (decoder.hasError()) {
            throw BadMark{QStringLiteral("line %1: the %2 is not UTF-8 text").arg(line).arg(name)};
        }
        return value.isNull() ? QString::fromUtf8("", 0) : value;
    }
    float number(qint64 line, int which, const char* name) {
        const QByteArray bytes = fields_[std::size_t(index_[which])].trimmed();
        double value = 0;
        const char* end = bytes.constData() + bytes.size();
        // from_chars does not depend on the locale, and the whole text must be used up: "1.5"
        // passes, while "1.5m" stops at the m and is refused, as is "+1.5", since no plus sign is
        // accepted.
        const auto [stop, error] = std::from_chars(bytes.constData(), end, value);
        std::optional<float> single;
        if (error == std::errc() && stop == end && !bytes.isEmpty()) {
            // The shortest text of a single-precision number reads back as that very number.
            float exact = 0;
            const auto read = std::from_chars(bytes.constData(), end, exact);
            // Going through the double only helps where float cannot hold the number: 1e-60 comes
            // in as 0, while 1e39 is too large and gives nothing.
            single = read.ec == std::errc() ? std::optional<float>(exact) : singlePrecision(value);
            // from_chars also accepts "inf" and "nan", so these are turned away here.
            if (single && !std::isfinite(*single)) {
                single.reset();
            }
        }
        if (!single) {
            throw BadMark{QStringLiteral("line %1: %2 is \"%3\", not a finite number")
                              .arg(line)
                              .arg(QLatin1String(name), QString::fromUtf8(bytes))};
        }
        return *single;
    }

    CsvRecords records_;
    QString mapName_;
    int columns_ = 0;
    int index_[7] = {};
    std::vector<QByteArray> fields_;
};

// ---- GeoJSON ----

class GeoJsonReader final : public MarkReader {
  public:
    // The whole document is read and parsed here, on the thread that calls importMarks, so memory
    // grows with the file, unlike for a table. next() then only walks the features array.
    GeoJsonReader(QIODevice& in, QString mapName) : mapName_(std::move(mapName)) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(in.readAll(), &error);
        if (error.error != QJsonParseError::NoError) {
            throw BadMark{QStringLiteral("it is not JSON (%1 at byte %2)")
                              .arg(error.errorString())
                              .arg(error.offset)};
        }
        // A document that is an array gives an empty object here, which the check of "type" then
        // refuses.
        const QJsonObject root = document.object();
        if (root.value(QStringLiteral("type")).toString() != QLatin1String("FeatureCollection") ||
            !root.value(QStringLiteral("features")).isArray()) {
            throw BadMark{QStringLiteral("it is not a GeoJSON FeatureCollection")};
        }
        // Marks placed on the earth are given in degrees, which cannot be taken back to the
        // picture's pixels without the world file and its coordinate system.
        if (const QJsonValue placed = root.value(QLatin1String(kPlacedFrom));
            !placed.isUndefined()) {
            throw BadMark{QStringLiteral("its positions are longitudes and latitudes (placed on "
                                         "the earth from %1), not the picture's pixels the "
                                         "marks are taken back in; import the map's table "
                                         "(.csv) instead")
                              .arg(placed.toString())};
        }
        features_ = root.value(QStringLiteral("features")).toArray();
    }

    bool next(mapdb::NewMark& mark) override {
        if (index_ == features_.size()) {
            return false;
        }
        number_ = index_ + 1;
        // Something that is not an object becomes an empty one, and text() refuses it for its
        // missing "item". number_ is set beforehand so that messages count features from 1.
        const QJsonObject feature = features_.at(index_++).toObject();
        const QJsonObject properties = feature.value(QStringLiteral("properties")).toObject();
        mark.item = text(properties, "item");
        mark.quantity = text(properties, "area");
        mark.shape = text(properties, "shape");
        mark.mapName = mapName_;
        mark.endMapName = mapName_;
        const platform::UserScale scale;
        if (mapdb::parseShape(mark.shape) == mapdb::Shape::Square) {
            const QJsonObject geometry = feature.value(QStringLiteral("geometry")).toObject();
            const QJsonArray rings = geometry.value(QStringLiteral("coordinates")).toArray();
            // at() past the end gives an undefined value and toArray() then an empty array, so a
            // missing geometry or ring ends up at the size check below.
            const QJsonArray ring = rings.at(0).toArray();
            if (geometry.value(QStringLiteral("type")).toString() != QLatin1String("Polygon") ||
                ring.size() != 5) {
                fail(QStringLiteral("a square's geometry is not a Polygon of four corners"));
            }
            // A closed GeoJSON ring repeats its first corner, hence five positions for a square.
            // Corners 0 and 2 lie opposite each other and are enough: from (0,0), (4,0), (4,-3),
            // (0,-3), (0,0) the start is pixel (0,0) and the end pixel (4,3). The other positions
            // are not looked at.
            mark.start = units(position(ring.at(0), "corner"), scale);
            mark.end = units(position(ring.at(2), "corner"), scale);
        } else if (mapdb::parseShape(mark.shape) == mapdb::Shape::Circle) {
            const QJsonValue x = properties.value(QStringLiteral("centre_x"));
            const QJsonValue y = properties.value(QStringLiteral("centre_y"));
            if (!x.isDouble() || !y.isDouble()) {
                fail(QStringLiteral("a circle's \"centre_x\" or \"centre_y\" is not a number"));
            }
            // A circle is rebuilt from its properties alone; its geometry is not read. The sign of
            // y is turned as in position(), since the file counts y upwards.
            mark.start = units(QPointF(x.toDouble(), -y.toDouble()), scale);
            const QJsonValue radius = properties.value(QStringLiteral("radius"));
            if (!radius.isDouble() || !std::isfinite(radius.toDouble()) || radius.toDouble() < 0) {
                fail(QStringLiteral("its \"radius\" is not a number of pixels"));
            }
            // The end lies straight to the side of the centre, so the radius is divided by the X
            // scale and the Y stays the same.
            mark.end = {circleEnd(mark.start.x, radius.toDouble() / scale.pixelsPerUnitX()),
                        mark.start.y};
        } else {
            fail(notAShape(mark.shape));
        }
        return true;
    }

  private:
    [[noreturn]] void fail(const QString& why) const {
        throw BadMark{QStringLiteral("feature %1: %2").arg(number_).arg(why)};
    }
    QString text(const QJsonObject& properties, const char* name) const {
        const QJsonValue value = properties.value(QLatin1String(name));
        if (!value.isString()) {
            fail(QStringLiteral("its property \"%1\" is missing or not a text")
                     .arg(QLatin1String(name)));
        }
        const QString text = value.toString();
        return text.isNull() ? QString::fromUtf8("", 0) : text;
    }
    QPointF position(const QJsonValue& value, const char* what) const {
        const QJsonArray pair = value.toArray();
        if (pair.size() < 2 || !pair.at(0).isDouble() || !pair.at(1).isDouble()) {
            fail(QStringLiteral("a %1 is not a position [x, y]").arg(QLatin1String(what)));
        }
        return {pair.at(0).toDouble(), -pair.at(1).toDouble()};  // y downwards again
    }
    platform::MapPoint units(QPointF pixels, const platform::UserScale& scale) const {
        const QPointF point = scale.toUnits(pixels);
        const std::optional<float> x = singlePrecision(point.x());
        const std::optional<float> y = singlePrecision(point.y());
        if (!x || !y) {
            fail(QStringLiteral("a position is not a finite number"));
        }
        return {*x, *y};
    }
    // The end X that makes a circle around x of the radius (in units) as the map draws it: a
    // stored circle's radius is the distance from its X to its end X rounded to whole units,
    // rounded in turn, so a whole number of units is chosen for which that gives the radius.
    float circleEnd(float x, double radius) const {
        const double far = double(x) + radius;
        const auto whole = platform::roundHalfEven(radius);
        // With x 10.75 and radius 5, far is 15.75. The end 15 lies 4.25 away, which rounds to 4
        // and is passed over; 16 lies 5.25 away, which rounds to 5 and is taken.
        for (const double end : {std::floor(far), std::ceil(far)}) {
            if (whole && platform::roundHalfEven(std::abs(double(x) - end)) == whole) {
                if (const std::optional<float> single = singlePrecision(end)) {
                    return *single;
                }
            }
        }
        // Where neither whole number gives the radius back, the end stays unrounded.
        const std::optional<float> single = singlePrecision(far);
        if (!single) {
            fail(QStringLiteral("its \"radius\" is not a number of pixels"));
        }
        return *single;
    }

    QString mapName_;
    QJsonArray features_;
    qsizetype index_ = 0;
    qsizetype number_ = 0;
};

// Reads the marks of a reader on a thread of its own, a batch ahead of the one taking them, so
// that reading the file and storing the marks go on at once. A mark that cannot come in is
// thrown where it is taken, after every mark before it.
class ReadAhead {
  public:
    explicit ReadAhead(MarkReader& reader) : reader_(reader), thread_([this] { read(); }) {}
    ~ReadAhead() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // Wakes a reading thread that waits on a full queue; otherwise join() would never
            // return when the taker stops early, for instance through an exception. The flag is
            // looked at only between batches, so the thread first finishes the one it is filling.
            stopped_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    bool next(mapdb::NewMark& mark) {
        // current_ and taken_ are used by the taking thread alone, so the lock is needed only once
        // per batch, not for each mark.
        if (taken_ == current_.size()) {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return !ready_.empty() || finished_; });
            // The queue is looked at before failure_, so batches read ahead of a bad mark are
            // handed out first. finished_ stays set, so a further call after the end gives the
            // same answer again.
            if (ready_.empty()) {
                if (failure_) {
                    std::rethrow_exception(failure_);
                }
                return false;
            }
            current_ = std::move(ready_.front());
            ready_.pop_front();
            taken_ = 0;
            lock.unlock();
            changed_.notify_all();
        }
        mark = std::move(current_[taken_++]);
        return true;
    }

  private:
    // At most 8 batches wait, one more is being filled and one being taken, so no more than 10
    // times 512, or 5120, marks are held here at once.
    static constexpr std::size_t kBatch = 512;
    static constexpr std::size_t kBatchesAhead = 8;

    void read() {
        std::vector<mapdb::NewMark> batch;
        std::exception_ptr failure;
        bool more = true;
        while (more) {
            batch.resize(kBatch);
            std::size_t filled = 0;
            try {
                // The room is tested first, so the reader is not asked for a mark that has no
                // place to go. On a full batch more stays true and the next turn goes on reading.
                while (filled < kBatch && (more = reader_.next(batch[filled]))) {
                    ++filled;
                }
            } catch (...) {
                // An exception that left the thread's function would end the program, so it is
                // carried over to next(), which throws it on the taking thread.
                failure = std::current_exception();
                more = false;
            }
            // Cuts off the unused places, among them a mark left half filled by a throw, while the
            // good marks before it are kept.
            batch.resize(filled);
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return ready_.size() < kBatchesAhead || stopped_; });
            if (stopped_) {
                return;
            }
            // With exactly 512 marks the second turn reads none. An empty batch must not be
            // queued, as next() takes the first mark of a batch without checking that there is
            // one.
            if (!batch.empty()) {
                ready_.push_back(std::move(batch));
                batch = {};
            }
            if (!more) {
                // Set under the same lock as the last batch is queued, so the taker cannot see the
                // end without also seeing that batch and the failure.
                finished_ = true;
                failure_ = failure;
            }
            lock.unlock();
            changed_.notify_all();
        }
    }

    MarkReader& reader_;
    // Guards ready_, finished_, stopped_ and failure_, which both threads use.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<mapdb::NewMark>> ready_;
    bool finished_ = false;
    bool stopped_ = false;
    std::exception_ptr failure_;
    std::vector<mapdb::NewMark> current_;
    std::size_t taken_ = 0;
    std::thread thread_;  // last: it starts once everything it uses is there
};

}  // namespace

ImportOutcome importMarks(mapdb::MarkStore& store, const ImportRequest& request,
                          const ImportProgress& progress) {
    ImportOutcome outcome;
    // Clears the count as well, since a dry run may have counted marks before the bad one.
    const auto refuse = [&](const QString& why) {
        outcome.message = QStringLiteral("Cannot import %1: %2. Nothing was stored.")
                              .arg(shown(request.file), why);
        outcome.marks = 0;
        return outcome;
    };
    const std::optional<Format> format = formatOf(request.file);
    // An extension without a known format leaves the optional empty, which differs from both
    // values and is refused too.
    if (format != Format::Csv && format != Format::GeoJson) {
        return refuse(
            QStringLiteral("marks are imported from .csv and .geojson files as an "
                           "export writes them"));
    }
    if (request.mapName.isEmpty()) {
        return refuse(QStringLiteral("no map name was given to store the marks under"));
    }
    QFile file(request.file);
    // Checked before opening, so that a folder or a pipe is told apart from a file that is missing
    // or cannot be read.
    if (!QFileInfo(request.file).isFile()) {
        return refuse(QFileInfo::exists(request.file) ? QStringLiteral("it is not a file")
                                                      : QStringLiteral("there is no such file"));
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return refuse(file.errorString());
    }
    try {
        std::unique_ptr<MarkReader> reader;
        if (format == Format::Csv) {
            reader = std::make_unique<CsvReader>(file, request.mapName, request.file);
        } else {
            reader = std::make_unique<GeoJsonReader>(file, request.mapName);
        }
        if (request.dryRun) {
            mapdb::NewMark mark;
            while (reader->next(mark)) {
                ++outcome.marks;
                if (progress && outcome.marks % kProgressEvery == 0) {
                    progress(outcome.marks);
                }
            }
        } else {
            // From here until the end of this block the file and the reader belong to the second
            // thread. The block's end joins it, so file.error() below is read with no other thread
            // at work, and the reader is destroyed only afterwards.
            ReadAhead ahead(*reader);
            outcome.marks =
                store.appendMarks([&](mapdb::NewMark& mark) { return ahead.next(mark); },
                                  [&](qint64 stored) {
                                      if (progress && stored % kProgressEvery == 0) {
                                          progress(stored);
                                      }
                                  });
        }
        if (file.error() != QFileDevice::NoError) {
            return refuse(file.errorString());
        }
    } catch (const BadMark& bad) {
        return refuse(bad.message);
    } catch (const platform::DbError& error) {
        // Told as every failure is: what could not be done, the database and why, what to do.
        outcome.message =
            platform::failureLine(
                error,
                QStringLiteral("The marks of %1 could not be imported").arg(shown(request.file))) +
            QStringLiteral(" Nothing was stored.");
        outcome.marks = 0;
        return outcome;
    }
    // Gives the final count, which the reports at multiples of 1024 would mostly miss: a dry run
    // over 2500 marks reports 1024, 2048 and then 2500.
    if (progress) {
        progress(outcome.marks);
    }
    return outcome;
}

}  // namespace mapexport
