// The markup pre-scan of a route file, and the parser's errors in words.

#include "marks_route/RouteMarkupScan.h"

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "marks_route/RouteReaders.h"

namespace route_reader {

// Lines are counted onward from m_counted, so positions must come in non-decreasing order. An
// earlier position gets the line of the last counted position.
std::size_t MarkupScan::LineAt(std::size_t pos) {
    if (pos < m_counted) {
        return m_line;
    }
    m_line += static_cast<std::size_t>(
        std::count(m_text.begin() + static_cast<std::ptrdiff_t>(m_counted),
                   m_text.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
    m_counted = pos;
    return m_line;
}
std::string MarkupScan::From(std::size_t line) {
    return " из строки " + std::to_string(line);
}

// Returns the position just past marker, or npos. For example, "<!--x-->" searched from 4 for
// "-->" gives 8.
std::size_t MarkupScan::Past(const char* marker, std::size_t pos) const {
    const std::size_t at = m_text.find(marker, pos);
    return at == std::string::npos ? at : at + std::strlen(marker);
}
// Every element and every other counted node adds one, and passing kMaxMarkup sets refusal.
bool MarkupScan::CountMarkup() {
    if (++m_markup > kMaxMarkup) {
        refusal = "Файл маршрута содержит слишком много разметки XML (больше " +
                  std::to_string(kMaxMarkup) + " элементов).";
        return false;
    }
    return true;
}

void MarkupScan::Run() {
    const std::size_t n = m_text.size();
    std::size_t i = 0;
    while ((i = m_text.find('<', i)) != std::string::npos) {
        const std::size_t line = LineAt(i);
        std::size_t next = std::string::npos;
        const char* open = nullptr;
        bool node = true;  // an end tag is no node of its own
        // Comments and CDATA sections are skipped up to their closers, so a '<' inside them is not
        // taken as markup.
        if (m_text.compare(i, 4, "<!--") == 0) {
            next = Past("-->", i + 4);
            open = "не закончен комментарий";
        } else if (m_text.compare(i, 9, "<![CDATA[") == 0) {
            next = Past("]]>", i + 9);
            open = "не закончен раздел CDATA";
        } else if (m_text.compare(i, 2, "</") == 0) {
            // An end tag pops the innermost open element without comparing names; a mismatch is
            // left for the parser to report.
            if (!m_open.empty()) {
                m_open.pop_back();
            }
            next = Past(">", i + 2);
            open = "не закончен закрывающий тег";
            node = false;
        } else {
            // Reading past the end of the text gives 0, which falls through to the generic branch
            // below.
            const unsigned char c = i + 1 < n ? static_cast<unsigned char>(m_text[i + 1]) : 0;
            // The parser takes any byte from 0x7F up as a letter.
            if (std::isalpha(c) || c == '_' || c >= 0x7F) {
                if (!Element(i, line)) {
                    return;
                }
                i = m_end;
                continue;
            }
            // Anything else that starts with '<', such as "<?xml ...?>" or "<!DOCTYPE", runs to
            // the next '>' and counts as one node.
            next = Past(">", i + 1);
            open = "не закончена разметка";
        }
        // An unclosed construct ends the scan, and the message names the line where it began.
        if (next == std::string::npos) {
            unfinished = std::string(open) + From(line);
            break;
        }
        if (node && !CountMarkup()) {
            return;
        }
        i = next;
    }
    // Only the innermost element left open is reported, and only when nothing else was found
    // unfinished.
    if (unfinished.empty() && !m_open.empty()) {
        unfinished =
            "не закрыт элемент <" + m_open.back().name + ">" + From(m_open.back().line);
    }
    // lastLine is the line of the last non-blank character, or 1 for a text that is blank or
    // empty.
    std::size_t last = n;
    while (last > 0 && IsBlank(m_text[last - 1])) {
        --last;
    }
    lastLine = last > 0 ? LineAt(last - 1) : 1;
}

bool MarkupScan::Element(std::size_t i, std::size_t line) {
    const std::size_t n = m_text.size();
    std::size_t nameEnd = i + 1;
    while (nameEnd < n && !IsBlank(m_text[nameEnd]) && m_text[nameEnd] != '/' &&
           m_text[nameEnd] != '>') {
        ++nameEnd;
    }
    // The name runs up to a blank, '/' or '>', and at most its first 64 characters are kept for
    // messages and the open stack.
    std::string name = m_text.substr(i + 1, std::min<std::size_t>(nameEnd - i - 1, 64));
    std::size_t j = nameEnd;
    std::size_t attributes = 0;
    char quote = 0;
    // Attributes are counted as '=' signs outside quotes, and a '>' inside a quoted value does not
    // end the tag.
    for (; j < n; ++j) {
        const char ch = m_text[j];
        if (quote != 0) {
            if (ch == quote) {
                quote = 0;
            }
        } else if (ch == '"' || ch == '\'') {
            quote = ch;
        } else if (ch == '=') {
            ++attributes;
        } else if (ch == '>') {
            break;
        }
    }
    // A tag without a closing '>' is recorded as unfinished but still returns true. Setting m_end
    // to n makes Run's next search fail, which ends the scan.
    if (j >= n) {
        unfinished = "не закончен тег <" + name + From(line);
        m_end = n;
        return true;
    }
    if (!CountMarkup()) {
        return false;
    }
    m_attributes += attributes;
    if (attributes > kMaxElementAttributes || m_attributes > kMaxAttributes) {
        refusal = "Файл маршрута содержит слишком много атрибутов XML (строка " +
                  std::to_string(line) + ", элемент <" + name + ">).";
        return false;
    }
    // The part after the last colon is compared, so "kml:Placemark" and "Placemark" both count.
    const std::size_t colon = name.rfind(':');
    if (name.compare(colon == std::string::npos ? 0 : colon + 1, std::string::npos,
                     "Placemark") == 0) {
        ++placemarks;
    }
    if (root.empty()) {
        root = name;
    }
    // A '/' just before '>' marks a self-closing tag, which opens nothing.
    if (m_text[j - 1] != '/') {
        if (m_open.size() >= static_cast<std::size_t>(kMaxNesting)) {
            refusal = "Файл маршрута содержит слишком глубоко вложенные элементы (больше " +
                      std::to_string(kMaxNesting) + " уровней).";
            return false;
        }
        m_open.push_back({std::move(name), line});
    }
    m_end = j + 1;
    return true;
}


namespace {

// The parser's error kinds in words.
const char* ParserErrorText(int id) {
    // Unlisted error ids, including those for other kinds of failure, get the generic text.
    switch (id) {
        case TiXmlBase::TIXML_ERROR_PARSING_ELEMENT:
            return "неправильный элемент";
        case TiXmlBase::TIXML_ERROR_FAILED_TO_READ_ELEMENT_NAME:
            return "не удалось прочитать имя элемента";
        case TiXmlBase::TIXML_ERROR_READING_ELEMENT_VALUE:
            return "не удалось прочитать содержимое элемента";
        case TiXmlBase::TIXML_ERROR_READING_ATTRIBUTES:
            return "неправильные атрибуты элемента";
        case TiXmlBase::TIXML_ERROR_PARSING_EMPTY:
            return "неправильный пустой элемент";
        case TiXmlBase::TIXML_ERROR_READING_END_TAG:
            return "закрывающий тег не совпадает с открытым элементом";
        case TiXmlBase::TIXML_ERROR_PARSING_UNKNOWN:
            return "непонятная разметка";
        case TiXmlBase::TIXML_ERROR_PARSING_COMMENT:
            return "неправильный комментарий";
        case TiXmlBase::TIXML_ERROR_PARSING_DECLARATION:
            return "неправильное XML-объявление";
        case TiXmlBase::TIXML_ERROR_EMBEDDED_NULL:
            return "нулевой байт в тексте";
        case TiXmlBase::TIXML_ERROR_PARSING_CDATA:
            return "неправильный раздел CDATA";
        default:
            return "ошибка разбора XML";
    }
}

}  // namespace

std::string ParserError(const TiXmlDocument& document, const MarkupScan& scan) {
    // A construct found unfinished by the scan takes precedence over the parser's own error and is
    // placed at the last non-blank line.
    if (!scan.unfinished.empty()) {
        return "Файл маршрута обрывается на строке " + std::to_string(scan.lastLine) + ": " +
               scan.unfinished + ".";
    }
    std::string where;
    if (document.ErrorRow() > 0) {
        // Past the last line only the blank padding is left: the text ended there.
        const auto row =
            std::min<std::size_t>(static_cast<std::size_t>(document.ErrorRow()), scan.lastLine);
        where = "строка " + std::to_string(row);
        // The column is given only when the row was not clamped. For example, a parser row of 12
        // with lastLine 10 gives "строка 10" with no column.
        if (row == static_cast<std::size_t>(document.ErrorRow())) {
            where += ", столбец " + std::to_string(document.ErrorCol());
        }
        where += ": ";
    }
    return "Файл маршрута не является правильным XML-документом (" + where +
           ParserErrorText(document.ErrorId()) + ").";
}

}  // namespace route_reader
