#pragma once
// The shop's catalogues ("data\shop.txt"), one section per catalogue:
//   [weapons] [mines] [superweapons] [bumpers] [equipment] [armour] [engines]
// and one item a line:
//   name,textId,cost,numbers...,secondTextId,level
// with as many numbers as the catalogue's records carry (PGameData.h's
// ItemLayout), ints and floats in that order. A section [presets] lists the
// ready-made car configurations, one a line in the order of the script's car
// info: weapon,weapon,weapon,equipment,equipment,bumper,engine,armour,
// superweapon,count,mine; an empty slot is empty, every other names an item
// of its catalogue.
#include "PGameData.h"
#include "PTextFile.h"

#include <cstddef>
#include <string>

// Fills the game data's catalogues from the text. A bad line gives false,
// leaves every catalogue and preset as it was and stops `stop` at the line
// (from 1) with what is wrong with it; so does a text of no section (at line
// 0, the whole text).
bool ParseShopFile(const char* text, size_t size, GameData& data, TextStop& stop);
// The same over the file at an engine path, which is named when refused (as
// is one holding a zero byte); a missing file changes nothing and is no error.
bool LoadShopFile(GameFiles& files, const std::string& path, GameData& data, std::string* error);
