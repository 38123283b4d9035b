#pragma once
// The markup pre-scan of a route file's XML: what the text holds, counted the way the parser
// will meet it, refused before the parser builds it when it would cost too much; and the
// parser's errors in words.

#include <cstddef>
#include <string>
#include <vector>

class TiXmlDocument;

namespace route_reader {

// TinyXML holds the whole text and builds a node per piece of markup, at some 200 bytes each;
// it parses nested elements recursively and checks each attribute against all before it on
// its element. These bounds keep reading any file within a second and 100 MB.
constexpr int kMaxNesting = 256;
constexpr std::size_t kMaxMarkup = 100000;  // elements, comments, CDATA and other markup
constexpr std::size_t kMaxAttributes = 100000;
constexpr std::size_t kMaxElementAttributes = 64;

// What the text holds, counted the way the parser will meet it (comments, CDATA and other
// markup skipped, quoted attribute values honoured), and where it ends if cut off.
class MarkupScan {
public:
    std::string refusal;
    std::size_t placemarks = 0;
    std::string root;          // the first element's name
    std::size_t lastLine = 1;  // of the last character that is not blank
    std::string unfinished;  // what a cut-off text leaves open, e.g. "не закрыт элемент <a>"

    explicit MarkupScan(const std::string& text) : m_text(text) { Run(); }

private:
    struct Open {
        std::string name;
        std::size_t line;
    };

    std::size_t LineAt(std::size_t pos);
    static std::string From(std::size_t line);
    // Past marker from pos; npos when the text ends first.
    std::size_t Past(const char* marker, std::size_t pos) const;
    bool CountMarkup();
    void Run();
    // A start tag at i; sets m_end past it. False when the text is refused.
    bool Element(std::size_t i, std::size_t line);

    const std::string& m_text;
    std::size_t m_line = 1;
    std::size_t m_counted = 0;
    std::size_t m_markup = 0;
    std::size_t m_attributes = 0;
    std::size_t m_end = 0;
    std::vector<Open> m_open;
};

// "Файл маршрута не является правильным XML-документом (строка 4, столбец 8: …)."
std::string ParserError(const TiXmlDocument& document, const MarkupScan& scan);

}  // namespace route_reader
