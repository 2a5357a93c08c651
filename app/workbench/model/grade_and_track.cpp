/*
 * Keeps the grade and track in EduSettings in step with the preferences store. load() copies the
 * stored texts in, and setGrade and setTrack change the state, touch Edu and Lists, and then write
 * the new value through. Stored values are checked only for being empty or too long, never against
 * the offered lists.
 */
#include "workbench/model/grade_and_track.h"

#include "platform/native_services.h"
#include "util/log_categories.h"

#include <optional>

namespace torvane {

namespace {

const QString kGradeKey = QStringLiteral("wbGrade");
const QString kTrackKey = QStringLiteral("wbTrack");
// A stored choice is ours, but the file may be edited: longer texts are not a grade.
constexpr qsizetype kMaxChoiceLength = 32;

// A missing, empty or over-32-character value yields nothing, so load() leaves that field as it
// was.
std::optional<QString> storedChoice(const QString& key) {
    const std::optional<QString> stored = NativeServices::preferences().getString(key);
    if (!stored || stored->isEmpty() || stored->size() > kMaxChoiceLength)
        return std::nullopt;
    return stored;
}

void storeChoice(const QString& key, const QString& value) {
    // A failed write is only logged: the state already holds the new value, so the choice lasts
    // until this workbench goes.
    if (!NativeServices::preferences().setString(key, value))
        qCDebug(lcWorkbench) << "storing" << key << "failed; the choice holds for this workbench";
}

} // namespace

GradeAndTrack::GradeAndTrack(WorkbenchLink link, EduSettings& edu)
    : link_(std::move(link))
    , edu_(edu) {}

const QStringList& GradeAndTrack::gradeChoices() {
    // Built once on first call; this order is the order offered.
    static const QStringList grades{
        QStringLiteral("小学一年级"), QStringLiteral("小学二年级"), QStringLiteral("小学三年级"),
        QStringLiteral("小学四年级"), QStringLiteral("小学五年级"), QStringLiteral("小学六年级"),
        QStringLiteral("初一"),       QStringLiteral("初二"),       QStringLiteral("初三"),
        QStringLiteral("高一"),       QStringLiteral("高二"),       QStringLiteral("高三")};
    return grades;
}

const QStringList& GradeAndTrack::trackChoices() {
    static const QStringList tracks{QStringLiteral("理科"), QStringLiteral("文科")};
    return tracks;
}

void GradeAndTrack::load() {
    // Stored texts are used as they are, also outside the lists (the selectors then show them
    // as an extra entry).
    if (const std::optional<QString> grade = storedChoice(kGradeKey))
        edu_.grade = *grade;
    if (const std::optional<QString> track = storedChoice(kTrackKey))
        edu_.track = *track;
    // load() touches even when nothing was stored and does not check mounted.
    link_.touch(WorkbenchAspect::Edu | WorkbenchAspect::Lists);
}

void GradeAndTrack::setGrade(const QString& grade) {
    // The state changes and is touched before the write, so the selector shows the choice whether
    // or not storing succeeds.
    if (!link_.mounted() || grade.isEmpty() || grade == edu_.grade)
        return;
    edu_.grade = grade;
    link_.touch(WorkbenchAspect::Edu | WorkbenchAspect::Lists);
    storeChoice(kGradeKey, grade);
}

void GradeAndTrack::setTrack(const QString& track) {
    // Same rules as setGrade: not mounted, empty or unchanged does nothing.
    if (!link_.mounted() || track.isEmpty() || track == edu_.track)
        return;
    edu_.track = track;
    link_.touch(WorkbenchAspect::Edu | WorkbenchAspect::Lists);
    storeChoice(kTrackKey, track);
}

} // namespace torvane
