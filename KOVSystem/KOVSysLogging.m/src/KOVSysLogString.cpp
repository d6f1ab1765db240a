// SPDX-License-Identifier: MIT
#include "KOVSysLogString.h"

#include "KOVSysMemory.h"

#include <cstdio>
#include <cstring>

char* KOVSysDuplicate(const char* text)
{
    std::size_t length = std::strlen(text);
    char* copy = static_cast<char*>(KOVSysMemAlloc(length + 1));
    if (copy)
        std::memcpy(copy, text, length + 1);
    return copy;
}

void KOVSysFormatCut(char* area, int size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    if (std::vsnprintf(area, size, format, args) < 0)
        area[0] = '\0';
    va_end(args);
}

namespace {

// first followed by length characters of second, in a new block; null when out of memory.
char* Concatenate(const char* first, const char* second, std::size_t length)
{
    std::size_t firstLength = first ? std::strlen(first) : 0;
    char* joined = static_cast<char*>(KOVSysMemAlloc(firstLength + length + 1));
    if (!joined)
        return nullptr;
    if (firstLength)
        std::memcpy(joined, first, firstLength);
    std::memcpy(joined + firstLength, second, length);
    joined[firstLength + length] = '\0';
    return joined;
}

}  // namespace

KOVSysLogString::KOVSysLogString(const char* text) : m_pText(text ? KOVSysDuplicate(text) : nullptr)
{
}

KOVSysLogString::KOVSysLogString(const KOVSysLogString& other)
    : m_pText(other.m_pText ? KOVSysDuplicate(other.m_pText) : nullptr)
{
}

KOVSysLogString::~KOVSysLogString()
{
    KOVSysMemFree(m_pText);
}

void KOVSysLogString::Adopt(char* block)
{
    KOVSysMemFree(m_pText);
    m_pText = block;
}

KOVSysLogString& KOVSysLogString::Assign(const char* text)
{
    if (!text || text == m_pText)
        return *this;
    if (char* copy = KOVSysDuplicate(text))
        Adopt(copy);
    return *this;
}

KOVSysLogString& KOVSysLogString::Assign(const KOVSysLogString& other)
{
    return Assign(other.Text());
}

KOVSysLogString& KOVSysLogString::Append(const char* text)
{
    if (!text)
        return *this;
    if (IsEmpty())
        return Assign(text);
    if (char* joined = Concatenate(m_pText, text, std::strlen(text)))
        Adopt(joined);
    return *this;
}

KOVSysLogString& KOVSysLogString::Append(char c)
{
    if (c == '\0')
        return *this;
    if (char* joined = Concatenate(m_pText, &c, 1))
        Adopt(joined);
    return *this;
}

void KOVSysLogString::Clear()
{
    Adopt(nullptr);
}

KOVSysLogString& KOVSysLogString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    KOVSysLogScratch scratch;
    const char* text = scratch.vFormat(format, args);
    va_end(args);
    return Assign(text);
}

const char* KOVSysLogScratch::vFormat(const char* format, va_list args)
{
    m_aText[0] = '\0';
    if (format && std::vsnprintf(m_aText, kSize, format, args) < 0)
        m_aText[0] = '\0';
    return m_aText;
}

const char* KOVSysLogScratch::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const char* text = vFormat(format, args);
    va_end(args);
    return text;
}

char* KOVSysLogTokenize(const char* delimiters, char* text)
{
    thread_local char* s_pSaved = nullptr;
    bool isDelimiter[256] = {};
    for (const unsigned char* d = reinterpret_cast<const unsigned char*>(delimiters); *d; ++d)
        isDelimiter[*d] = true;

    char* cur = text ? text : s_pSaved;
    if (!cur)
        return nullptr;
    while (*cur && isDelimiter[static_cast<unsigned char>(*cur)])
        ++cur;
    if (!*cur) {
        s_pSaved = cur;
        return nullptr;
    }
    char* token = cur;
    while (*cur && !isDelimiter[static_cast<unsigned char>(*cur)])
        ++cur;
    if (*cur)
        *cur++ = '\0';
    s_pSaved = cur;
    return token;
}
