// SPDX-License-Identifier: MIT
#include "KOVSysLogLineReader.h"

#include "KOVSysMemory.h"

KOVSysLogLineReader::~KOVSysLogLineReader()
{
    KOVSysMemFree(m_pLine);
}

// The block doubles, so that a long line costs a few allocations.
bool KOVSysLogLineReader::Grow(std::size_t needed)
{
    std::size_t size = m_nSize ? m_nSize * 2 : 256;
    while (size < needed)
        size *= 2;
    char* grown = static_cast<char*>(KOVSysMemRealloc(m_pLine, size));
    if (!grown)
        return false;
    m_pLine = grown;
    m_nSize = size;
    return true;
}

bool KOVSysLogLineReader::Next(bool& whole)
{
    whole = true;
    std::size_t length = 0;
    bool any = false;
    for (int c; (c = std::getc(m_pFile)) != EOF;) {
        any = true;
        // Room for this character and the terminator; without it the rest is passed over.
        if (whole && length + 2 > m_nSize && !Grow(length + 2))
            whole = false;
        if (whole)
            m_pLine[length++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    if (!any || Failed())
        return false;
    if (length >= 2 && m_pLine[length - 2] == '\r' && m_pLine[length - 1] == '\n') {
        m_pLine[length - 2] = '\n';
        --length;
    }
    if (m_pLine)
        m_pLine[length] = '\0';
    return true;
}
