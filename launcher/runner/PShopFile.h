#pragma once
// The shop's catalogues ("data\shop.txt"), one section per catalogue:
//   [weapons] [mines] [superweapons] [bumpers] [equipment] [armour] [engines]
// and one item a line:
//   name,textId,cost,numbers...,secondTextId,level
// with as many numbers as the catalogue's records carry (PGameData.h's
// ItemLayout), ints and floats in that order.
#include "PGameData.h"

#include <cstddef>
#include <string>

// Fills the game data's catalogues from the text. A bad line gives false with
// "line N: what" in *error and leaves every catalogue as it was.
bool ParseShopFile(const char* text, size_t size, GameData& data, std::string* error);
// The same over the file at an engine path; a missing file changes nothing
// and is no error.
bool LoadShopFile(const std::string& path, GameData& data, std::string* error);
