// SPDX-License-Identifier: MIT
// The demo's geometry module.
#ifndef DEMOGEOMETRY_H
#define DEMOGEOMETRY_H

#include "../DemoExport.h"

#if defined(DEMO_GEOMETRY_BUILDING)
#  define DEMO_GEOMETRY_API DEMO_EXPORT_SYMBOL
#else
#  define DEMO_GEOMETRY_API DEMO_IMPORT_SYMBOL
#endif

class DEMO_GEOMETRY_API Shape {
public:
    explicit Shape(int sides) : m_nSides(sides) {}
    // Draws the shape; traces its scope and reports what it does.
    void Draw(int scale);
    int Area(int scale) const;

private:
    int m_nSides;
};

#endif
