/*
 * Defines the version text as a string literal macro.
 */
#pragma once
#define KINOROLL_VERSION_TEXT "v4.00"
