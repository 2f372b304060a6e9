// Symbol visibility of the Orsomar shared library.
#pragma once

#if defined(_WIN32)
#if defined(MLV_BUILDING_ORSOMAR)
#define ORSOMAR_API __declspec(dllexport)
#else
#define ORSOMAR_API __declspec(dllimport)
#endif
#define MLV_EXPORT_C extern "C" __declspec(dllexport)
#define MLV_IMPORT_C extern "C" __declspec(dllimport)
#else
#define ORSOMAR_API __attribute__((visibility("default")))
#define MLV_EXPORT_C extern "C" __attribute__((visibility("default")))
#define MLV_IMPORT_C extern "C"
#endif
