// stripBase64 and cleanReportText on report-like replies of 1 MB and 10 MB: markdown with
// headings, tables, lists, code blocks and machine blocks, action tags and line-break tags, and
// large inline Base64 images (one of them still streaming, unclosed, at the end). Both helpers
// must stay linear: the 10 MB run may cost at most 12 times the 1 MB run.
// Usage: bench_text_helpers [repetitions]   (default 7; the fastest run counts)

#include "util/text_helpers.h"

#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace torvane;

namespace {

// `length` units of Base64 in lines of 76 characters.
QString base64Lines(qsizetype length, int seed) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    QString out;
    out.reserve(length);
    quint32 state = 2463534242u + static_cast<quint32>(seed);
    for (qsizetype i = 0; i < length; ++i) {
        if (i % 77 == 76) {
            out.append(QLatin1Char('\n'));
            continue;
        }
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        out.append(QLatin1Char(alphabet[state % 64]));
    }
    return out;
}

// One section of a report, exactly `size` units: markdown around one Base64 image.
QString section(int index, qsizetype size) {
    QString s;
    s += QStringLiteral("## 第 %1 部分：本周运营数据\n\n").arg(index);
    s += QStringLiteral("本周共处理工单 **128** 件，较上周增长 12%。<br/>详情见下表：\n\n");
    s += QStringLiteral("| 指标 | 本周 | 上周 |\n|---|---|---|\n");
    for (int row = 0; row < 40; ++row)
        s += QStringLiteral("| 指标 %1 | %2 | %3 |\n").arg(row).arg(row * 7).arg(row * 5);
    s += QStringLiteral("\n\n\n\n- 完成：客户回访<br>\n- 进行中：<action:update_task id=\"%1\">"
                        "进度 60%</action:update_task>\n- 待办：合同续签\n\n")
             .arg(index);
    s += QStringLiteral("```python\nimport pandas as pd\ndf = pd.read_csv('w%1.csv')\n"
                        "print(df.describe())\n```\n\n")
             .arg(index);
    s += QStringLiteral("```json\n{\"schedule\": \"0 9 * * 1\", \"task\": %1}\n```\n\n").arg(index);
    for (int p = 0; p < 30; ++p)
        s += QStringLiteral("分析要点 %1：用户活跃度保持稳定，转化率略有提升，建议继续投放。"
                            "Retention is stable with a slight lift in conversion.\n\n")
                 .arg(p);
    const QString open =
        QStringLiteral("<file name=\"chart-%1.png\" type=\"image/png\">").arg(index);
    const QString close =
        QStringLiteral("</file>\n\n<img src=\"https://cdn.example/x%1.png\"/>\n\n").arg(index);
    s += open;
    s += base64Lines(size - s.size() - close.size(), index);
    s += close;
    return s;
}

// Sections of 100000 units, then an image still streaming (unclosed) of a twentieth of the text.
QString reportOf(qsizetype size) {
    QString text;
    text.reserve(size + 100);
    const qsizetype tail = size / 20;
    int index = 0;
    for (; text.size() + 100000 <= size - tail; ++index)
        text += section(index, 100000);
    text += QStringLiteral("\n\n<action:remind/>正在生成附件：<file name=\"full.png\" "
                           "type=\"image/png\">");
    text += base64Lines(size - text.size(), index);
    return text;
}

// Both sizes start from memory, not from the processor's caches: a 1 MB text would otherwise
// stay cached between runs while a 10 MB one cannot, which measures the cache, not the helper.
void evictCaches() {
    static std::vector<char> sweep(256 * 1024 * 1024);
    [[maybe_unused]] static volatile char sink; // written only, so that the sweep is kept
    for (std::size_t i = 0; i < sweep.size(); i += 64)
        sweep[i] = static_cast<char>(sweep[i] + 1);
    sink = sweep[sweep.size() / 2];
}

double bestMs(int repetitions, const std::function<QString()>& run, qsizetype* resultSize) {
    double best = 1e300;
    for (int i = 0; i < repetitions; ++i) {
        evictCaches();
        QElapsedTimer clock;
        clock.start();
        const QString result = run();
        best = std::min(best, static_cast<double>(clock.nsecsElapsed()) / 1e6);
        *resultSize = result.size();
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const QString small = reportOf(1'000'000);
    const QString large = reportOf(10'000'000);
    std::printf("inputs: %lld and %lld UTF-16 units; fastest of %d runs\n",
                static_cast<long long>(small.size()), static_cast<long long>(large.size()),
                repetitions);

    bool withinBound = true;
    const struct {
        const char* name;
        QString (*helper)(const QString&);
    } helpers[] = {{"stripBase64", &stripBase64}, {"cleanReportText", &cleanReportText}};
    for (const auto& helper : helpers) {
        qsizetype smallOut = 0;
        qsizetype largeOut = 0;
        const double smallMs = bestMs(
            repetitions, [&] { return helper.helper(small); }, &smallOut);
        const double largeMs = bestMs(
            repetitions, [&] { return helper.helper(large); }, &largeOut);
        const double ratio = largeMs / smallMs;
        std::printf("%-16s 1 MB: %8.2f ms (%lld out)   10 MB: %8.2f ms (%lld out)   ratio %.2f\n",
                    helper.name, smallMs, static_cast<long long>(smallOut), largeMs,
                    static_cast<long long>(largeOut), ratio);
        withinBound = withinBound && ratio <= 12.0;
    }
    std::printf(withinBound ? "linear: every ratio is at most 12\n"
                            : "NOT LINEAR: a ratio is above 12\n");
    return withinBound ? 0 : 1;
}
