// SPDX-License-Identifier: MIT
// The characters each code table draws, the same on every system: whole upper halves as the
// printer has them, the printer's own places over the systems' code pages, the built-in code
// pages against iconv's, and text converted by the table alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/scoped_code_page.h"
#include "support/scripted_port.h"

namespace zev::test {
namespace {

// The upper half of a table (bytes 80 to FF), U+FFFD where the table draws no character.
std::u32string upper_half(uint8_t table) {
  std::u32string half(128, platform::kNoCharacter);
  for (const platform::TableCharacter& c : platform::table_characters(table)) {
    half[c.byte - 0x80] = c.code_point;
  }
  return half;
}

// Each table's upper half as the printer draws it, bytes 80 to FF, in four rows of 32:
// what the systems' code pages hold there with the printer's own places over them (PC851's
// Mu and Nu, the euro of PC857 and PC858, ISO8859-7 as of 2003, WPC1255 at CA), without C1
// controls. U+FFFD marks a byte that draws none; a character that does not show (a space, a
// combining mark, a right-to-left letter) is written by its number. Linux's iconv and
// Windows' code pages (wine's, which lack CP858 and have an older ISO8859-7) must give the
// same, or the automatic choice would differ between them.
struct Half {
  uint8_t table;
  std::u32string characters;
};
// clang-format off
const Half kHalves[] = {
    {0, U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ"  // PC437
     U"áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
     U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
     U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0"},
    {2, U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜø£Ø×ƒ"  // PC850
     U"áíóúñÑªº¿®¬½¼¡«»░▒▓│┤ÁÂÀ©╣║╗╝¢¥┐"
     U"└┴┬├─┼ãÃ╚╔╩╦╠═╬¤ðÐÊËÈıÍÎÏ┘┌█▄¦Ì▀"
     U"ÓßÔÒõÕµþÞÚÛÙýÝ¯´\u00AD±‗¾¶§÷¸°¨·¹³²■\u00A0"},
    {3, U"ÇüéâãàÁçêÊèÍÔìÃÂÉÀÈôõòÚùÌÕÜ¢£Ù₧Ó"  // PC860
     U"áíóúñÑªº¿Ò¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
     U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
     U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0"},
    {4, U"ÇüéâÂà¶çêëèïî‗À§ÉÈÊôËÏûù¤ÔÜ¢£ÙÛƒ"  // PC863
     U"¦´óú¨¸³¯Î⌐¬½¼¾«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
     U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
     U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0"},
    {5, U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜø£Ø₧ƒ"  // PC865
     U"áíóúñÑªº¿⌐¬½¼¡«¤░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
     U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
     U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0"},
    {11, U"ÇüéâäàΆçêëèïîΈÄΉΊ\uFFFDΌôöΎûùΏÖÜά£έήί"  // PC851
     U"ϊΐόύΑΒΓΔΕΖΗ½ΘΙ«»░▒▓│┤ΚΛΜΝ╣║╗╝ΞΟ┐"
     U"└┴┬├─┼ΠΡ╚╔╩╦╠═╬ΣΤΥΦΧΨΩαβγ┘┌█▄δε▀"
     U"ζηθικλμνξοπρσςτ´\u00AD±υφχ§ψ˛°¨ωϋΰώ■\u00A0"},
    {13, U"ÇüéâäàåçêëèïîıÄÅÉæÆôöòûùİÖÜø£ØŞş"  // PC857
     U"áíóúñÑĞğ¿®¬½¼¡«»░▒▓│┤ÁÂÀ©╣║╗╝¢¥┐"
     U"└┴┬├─┼ãÃ╚╔╩╦╠═╬¤ºªÊËÈ€ÍÎÏ┘┌█▄¦Ì▀"
     U"ÓßÔÒõÕµ\uFFFD×ÚÛÙìÿ¯´\u00AD±\uFFFD¾¶§÷¸°¨·¹³²■\u00A0"},
    {14, U"ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩαβγδεζηθ"  // PC737
     U"ικλμνξοπρσςτυφχψ░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
     U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
     U"ωάέήϊίόύϋώΆΈΉΊΌΎΏ±≥≤ΪΫ÷≈°∙·√ⁿ²■\u00A0"},
    {15, U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"  // ISO8859-7
     U"\u00A0‘’£€₯¦§¨©ͺ«¬\u00AD\uFFFD―°±²³΄΅Ά·ΈΉΊ»Ό½ΎΏ"
     U"ΐΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡ\uFFFDΣΤΥΦΧΨΩΪΫάέήί"
     U"ΰαβγδεζηθικλμνξοπρςστυφχψωϊϋόύώ\uFFFD"},
    {16, U"€\uFFFD‚ƒ„…†‡ˆ‰Š‹Œ\uFFFDŽ\uFFFD\uFFFD‘’“”•–—˜™š›œ\uFFFDžŸ"  // WPC1252
     U"\u00A0¡¢£¤¥¦§¨©ª«¬\u00AD®¯°±²³´µ¶·¸¹º»¼½¾¿"
     U"ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖ×ØÙÚÛÜÝÞß"
     U"àáâãäåæçèéêëìíîïðñòóôõö÷øùúûüýþÿ"},
    {17, U"АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"  // PC866
     U"абвгдежзийклмноп░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
     U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
     U"рстуфхцчшщъыьэюяЁёЄєЇїЎў°∙·√№¤■\u00A0"},
    {18, U"ÇüéâäůćçłëŐőîŹÄĆÉĹĺôöĽľŚśÖÜŤťŁ×č"  // PC852
     U"áíóúĄąŽžĘę¬źČş«»░▒▓│┤ÁÂĚŞ╣║╗╝Żż┐"
     U"└┴┬├─┼Ăă╚╔╩╦╠═╬¤đĐĎËďŇÍÎě┘┌█▄ŢŮ▀"
     U"ÓßÔŃńňŠšŔÚŕŰýÝţ´\u00AD˝˛ˇ˘§÷¸°¨˙űŘř■\u00A0"},
    {19, U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜø£Ø×ƒ"  // PC858
     U"áíóúñÑªº¿®¬½¼¡«»░▒▓│┤ÁÂÀ©╣║╗╝¢¥┐"
     U"└┴┬├─┼ãÃ╚╔╩╦╠═╬¤ðÐÊËÈ€ÍÎÏ┘┌█▄¦Ì▀"
     U"ÓßÔÒõÕµþÞÚÛÙýÝ¯´\u00AD±‗¾¶§÷¸°¨·¹³²■\u00A0"},
    {33, U"ĆüéāäģåćłēŖŗīŹÄÅÉæÆōöĢ¢ŚśÖÜø£Ø×¤"  // WPC775
     U"ĀĪóŻżź”¦©®¬½¼Ł«»░▒▓│┤ĄČĘĖ╣║╗╝ĮŠ┐"
     U"└┴┬├─┼ŲŪ╚╔╩╦╠═╬Žąčęėįšųūž┘┌█▄▌▐▀"
     U"ÓßŌŃõÕµńĶķĻļņĒŅ’\u00AD±“¾¶§÷„°∙·¹³²■\u00A0"},
    {34, U"ђЂѓЃёЁєЄѕЅіІїЇјЈљЉњЊћЋќЌўЎџЏюЮъЪ"  // PC855
     U"аАбБцЦдДеЕфФгГ«»░▒▓│┤хХиИ╣║╗╝йЙ┐"
     U"└┴┬├─┼кК╚╔╩╦╠═╬¤лЛмМнНоОп┘┌█▄Пя▀"
     U"ЯрРсСтТуУжЖвВьЬ№\u00ADыЫзЗшШэЭщЩчЧ§■\u00A0"},
    {35, U"ÇüéâäàåçêëèÐðÞÄÅÉæÆôöþûÝýÖÜø£Ø₧ƒ"  // PC861
     U"áíóúÁÍÓÚ¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
     U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
     U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0"},
    {36, U"\u05D0\u05D1\u05D2\u05D3\u05D4\u05D5\u05D6\u05D7\u05D8\u05D9\u05DA\u05DB\u05DC\u05DD\u05DE\u05DF\u05E0\u05E1\u05E2\u05E3\u05E4\u05E5\u05E6\u05E7\u05E8\u05E9\u05EA¢£¥₧ƒ"  // PC862
     U"áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
     U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
     U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0"},
    {38, U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDΆ\uFFFD·¬¦‘’Έ―ΉΊΪΌ\uFFFD\uFFFDΎΫ©Ώ²³ά£έήί"  // PC869
     U"ϊΐόύΑΒΓΔΕΖΗ½ΘΙ«»░▒▓│┤ΚΛΜΝ╣║╗╝ΞΟ┐"
     U"└┴┬├─┼ΠΡ╚╔╩╦╠═╬ΣΤΥΦΧΨΩαβγ┘┌█▄δε▀"
     U"ζηθικλμνξοπρσςτ΄\u00AD±υφχ§ψ΅°¨ωϋΰώ■\u00A0"},
    {39, U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"  // ISO8859-2
     U"\u00A0Ą˘Ł¤ĽŚ§¨ŠŞŤŹ\u00ADŽŻ°ą˛ł´ľśˇ¸šşťź˝žż"
     U"ŔÁÂĂÄĹĆÇČÉĘËĚÍÎĎĐŃŇÓÔŐÖ×ŘŮÚŰÜÝŢß"
     U"ŕáâăäĺćçčéęëěíîďđńňóôőö÷řůúűüýţ˙"},
    {40, U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"  // ISO8859-15
     U"\u00A0¡¢£€¥Š§š©ª«¬\u00AD®¯°±²³Žµ¶·ž¹º»ŒœŸ¿"
     U"ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖ×ØÙÚÛÜÝÞß"
     U"àáâãäåæçèéêëìíîïðñòóôõö÷øùúûüýþÿ"},
    {44, U"АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"  // PC1125
     U"абвгдежзийклмноп░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
     U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
     U"рстуфхцчшщъыьэюяЁёҐґЄєІіЇї·√№¤■\u00A0"},
    {45, U"€\uFFFD‚\uFFFD„…†‡\uFFFD‰Š‹ŚŤŽŹ\uFFFD‘’“”•–—\uFFFD™š›śťžź"  // WPC1250
     U"\u00A0ˇ˘Ł¤Ą¦§¨©Ş«¬\u00AD®Ż°±˛ł´µ¶·¸ąş»Ľ˝ľż"
     U"ŔÁÂĂÄĹĆÇČÉĘËĚÍÎĎĐŃŇÓÔŐÖ×ŘŮÚŰÜÝŢß"
     U"ŕáâăäĺćçčéęëěíîďđńňóôőö÷řůúűüýţ˙"},
    {46, U"ЂЃ‚ѓ„…†‡€‰Љ‹ЊЌЋЏђ‘’“”•–—\uFFFD™љ›њќћџ"  // WPC1251
     U"\u00A0ЎўЈ¤Ґ¦§Ё©Є«¬\u00AD®Ї°±Ііґµ¶·ё№є»јЅѕї"
     U"АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"
     U"абвгдежзийклмнопрстуфхцчшщъыьэюя"},
    {47, U"€\uFFFD‚ƒ„…†‡\uFFFD‰\uFFFD‹\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD‘’“”•–—\uFFFD™\uFFFD›\uFFFD\uFFFD\uFFFD\uFFFD"  // WPC1253
     U"\u00A0΅Ά£¤¥¦§¨©\uFFFD«¬\u00AD®―°±²³΄µ¶·ΈΉΊ»Ό½ΎΏ"
     U"ΐΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡ\uFFFDΣΤΥΦΧΨΩΪΫάέήί"
     U"ΰαβγδεζηθικλμνξοπρςστυφχψωϊϋόύώ\uFFFD"},
    {48, U"€\uFFFD‚ƒ„…†‡ˆ‰Š‹Œ\uFFFD\uFFFD\uFFFD\uFFFD‘’“”•–—˜™š›œ\uFFFD\uFFFDŸ"  // WPC1254
     U"\u00A0¡¢£¤¥¦§¨©ª«¬\u00AD®¯°±²³´µ¶·¸¹º»¼½¾¿"
     U"ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏĞÑÒÓÔÕÖ×ØÙÚÛÜİŞß"
     U"àáâãäåæçèéêëìíîïğñòóôõö÷øùúûüışÿ"},
    {49, U"€\uFFFD‚ƒ„…†‡ˆ‰\uFFFD‹\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD‘’“”•–—˜™\uFFFD›\uFFFD\uFFFD\uFFFD\uFFFD"  // WPC1255
     U"\u00A0¡¢£₪¥¦§¨©×«¬\u00AD®¯°±²³´µ¶·¸¹÷»¼½¾¿"
     U"\u05B0\u05B1\u05B2\u05B3\u05B4\u05B5\u05B6\u05B7\u05B8\u05B9\u05BA\u05BB\u05BC\u05BD\u05BE\u05BF\u05C0\u05C1\u05C2\u05C3\u05F0\u05F1\u05F2\u05F3\u05F4\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"
     U"\u05D0\u05D1\u05D2\u05D3\u05D4\u05D5\u05D6\u05D7\u05D8\u05D9\u05DA\u05DB\u05DC\u05DD\u05DE\u05DF\u05E0\u05E1\u05E2\u05E3\u05E4\u05E5\u05E6\u05E7\u05E8\u05E9\u05EA\uFFFD\uFFFD\u200E\u200F\uFFFD"},
    {50, U"€\u067E‚ƒ„…†‡ˆ‰\u0679‹Œ\u0686\u0698\u0688\u06AF‘’“”•–—\u06A9™\u0691›œ\u200C\u200D\u06BA"  // WPC1256
     U"\u00A0\u060C¢£¤¥¦§¨©\u06BE«¬\u00AD®¯°±²³´µ¶·¸¹\u061B»¼½¾\u061F"
     U"\u06C1\u0621\u0622\u0623\u0624\u0625\u0626\u0627\u0628\u0629\u062A\u062B\u062C\u062D\u062E\u062F\u0630\u0631\u0632\u0633\u0634\u0635\u0636×\u0637\u0638\u0639\u063A\u0640\u0641\u0642\u0643"
     U"à\u0644â\u0645\u0646\u0647\u0648çèéêë\u0649\u064Aîï\u064B\u064C\u064D\u064Eô\u064F\u0650÷\u0651ù\u0652ûü\u200E\u200F\u06D2"},
    {51, U"€\uFFFD‚\uFFFD„…†‡\uFFFD‰\uFFFD‹\uFFFD¨ˇ¸\uFFFD‘’“”•–—\uFFFD™\uFFFD›\uFFFD¯˛\uFFFD"  // WPC1257
     U"\u00A0\uFFFD¢£¤\uFFFD¦§Ø©Ŗ«¬\u00AD®Æ°±²³´µ¶·ø¹ŗ»¼½¾æ"
     U"ĄĮĀĆÄÅĘĒČÉŹĖĢĶĪĻŠŃŅÓŌÕÖ×ŲŁŚŪÜŻŽß"
     U"ąįāćäåęēčéźėģķīļšńņóōõö÷ųłśūüżž˙"},
    {52, U"€\uFFFD‚ƒ„…†‡ˆ‰\uFFFD‹Œ\uFFFD\uFFFD\uFFFD\uFFFD‘’“”•–—˜™\uFFFD›œ\uFFFD\uFFFDŸ"  // WPC1258
     U"\u00A0¡¢£¤¥¦§¨©ª«¬\u00AD®¯°±²³´µ¶·¸¹º»¼½¾¿"
     U"ÀÁÂĂÄÅÆÇÈÉÊË\u0300ÍÎÏĐÑ\u0309ÓÔƠÖ×ØÙÚÛÜƯ\u0303ß"
     U"àáâăäåæçèéêë\u0301íîïđñ\u0323óôơö÷øùúûüư₫ÿ"},
    {53, U"ЂЃ‚ѓ„…†‡€‰Љ‹ЊҚҺЏђ‘’“”•–—\uFFFD™љ›њқһџ"  // KZ1048
     U"\u00A0ҰұӘ¤Ө¦§Ё©Ғ«¬\u00AD®Ү°±Ііөµ¶·ё№ғ»әҢңү"
     U"АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"
     U"абвгдежзийклмнопрстуфхцчшщъыьэюя"},
};
// clang-format on

TEST(TableCharactersTest, EveryTableDrawsItsCodePageAsThePrinterHasIt) {
  std::vector<uint8_t> tables;
  for (const Half& h : kHalves) {
    SCOPED_TRACE("table " + std::to_string(h.table));
    ASSERT_EQ(h.characters.size(), 128u);
    const std::u32string half = upper_half(h.table);
    for (size_t i = 0; i < 128; ++i) {
      EXPECT_EQ(static_cast<uint32_t>(half[i]), static_cast<uint32_t>(h.characters[i]))
          << "at byte " << std::hex << 0x80 + i;
    }
    tables.push_back(h.table);
  }
  for (const platform::CodePage& page : platform::code_pages()) {
    EXPECT_NE(std::find(tables.begin(), tables.end(), page.table), tables.end())
        << page.printer_name << " has no row";
  }
}

TEST(TableCharactersTest, TheByteOfACharacter) {
  const struct {
    uint8_t table;
    char32_t code_point;
    int byte;
    const char* why;
  } cases[] = {
      {0, U'a', 0x61, "ASCII is itself"},
      {255, U'~', 0x7E, "in every table, one without a code page too"},
      {0, U'\0', 0x00, "the NUL as well (the builder decides what controls become)"},
      {255, U'\u00E9', -1, "a table without a code page holds nothing more"},
      {18, U'\u017C', 0xBE, "PC852: z-dot"},
      {11, U'\u039C', 0xB7, "PC851: Mu where the printer has it"},
      {11, U'\u039D', 0xB8, "and Nu"},
      {19, U'\u20AC', 0xD5, "PC858: the euro"},
      {19, U'\u0131', -1, "where PC850 has the dotless i"},
      {13, U'\u20AC', 0xD5, "PC857: the euro where iconv has none"},
      {15, U'\u20AC', 0xA4, "ISO8859-7 of 2003: the euro"},
      {15, U'\u02BD', -1, "not the older table's reversed comma"},
      {39, U'\u0085', -1, "ISO8859-2: a C1 control is no character"},
      {16, U'\u0081', -1, "nor is WPC1252's unassigned 81"},
      {53, U'\u04D8', 0xA3, "KZ1048: schwa"},
      {52, U'\u1EA5', -1, "WPC1258 holds a-circumflex-acute only as two characters"},
      {0, U'\U0001F600', -1, "nothing beyond 16 bits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(platform::table_byte(c.table, c.code_point), c.byte);
  }
}

#if !defined(_WIN32)
TEST(TableCharactersTest, TheBuiltInCodePagesAreIconvs) {
  for (const uint8_t table : {11, 44, 53}) {
    SCOPED_TRACE("table " + std::to_string(table));
    const platform::CodePage* page = platform::code_page_for_table(table);
    ASSERT_NE(page, nullptr);
    const char16_t* built_in = platform::built_in_upper_half(table);
    ASSERT_NE(built_in, nullptr);
    const platform::UpperHalf system = platform::system_upper_half(*page);
    EXPECT_EQ(std::u32string(system.begin(), system.end()),
              std::u32string(built_in, built_in + 128));
  }
  EXPECT_EQ(platform::built_in_upper_half(18), nullptr);
}
#endif

TEST(TableCharactersTest, TextConvertsByTheTableAlone) {
  // ZEV_CODEPAGE names another code page; the conversion by table does not read it.
  ScopedCodePage page("CP1252");
  const struct {
    std::u16string text;
    uint8_t table;
    size_t capacity;
    const char* expected;
    const char* why;
  } cases[] = {
      {u"Za\u017C\u00F3\u0142\u0107", 18, 64, "5A 61 BE A2 88 86", "PC852"},
      {u"\u049A\u0430\u0437", 53, 64, "8D E0 E7", "KZ1048, which Windows has no code page for"},
      {u"\u039C\u20AC", 11, 64, "B7 3F", "PC851 has no euro"},
      {u"x\U0001F600y", 0, 64, "78 3F 79", "a pair none holds: one ?"},
      {std::u16string(u"a") + char16_t(0xDC00) + char16_t(0xD800), 0, 64, "61 3F 3F",
       "each lone surrogate: ?"},
      {u"a\u00E9", 1, 64, "61 3F", "Katakana: ASCII only"},
      {u"abcdef", 0, 4, "61 62 63 64", "a full output stops there"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    uint8_t out[64] = {};
    const platform::Conversion conversion =
        platform::table_to_multibyte(c.text.data(), c.text.size(), c.table, out, c.capacity);
    EXPECT_FALSE(conversion.unknown_code_page);
    EXPECT_EQ(to_hex(Bytes(out, out + conversion.count)), c.expected);
  }
  uint8_t out[4] = {};
  EXPECT_EQ(platform::table_to_multibyte(nullptr, 3, 0, out, 4).count, 0u);
  EXPECT_EQ(platform::table_to_multibyte(u"abc", 3, 0, nullptr, 4).count, 0u);
  EXPECT_EQ(platform::table_to_multibyte(u"abc", 3, 18, out, 4).code_page, "PC852");
}

TEST(TableCharactersTest, ZevCodepageTableFollowsTheCodeTable) {
  const std::u16string text = u"Za\u017C\u00F3\u0142\u0107 \u20AC";
  for (const char* name : {"table", "TABLE", "Table"}) {
    SCOPED_TRACE(name);
    ScopedCodePage page(name);
    for (const uint8_t table : {18, 45, 0, 1}) {
      SCOPED_TRACE("table " + std::to_string(table));
      uint8_t out[64] = {};
      uint8_t expected[64] = {};
      const platform::Conversion conversion =
          platform::wide_to_multibyte(text.data(), text.size(), table, out, sizeof out);
      const platform::Conversion by_table =
          platform::table_to_multibyte(text.data(), text.size(), table, expected, sizeof expected);
      EXPECT_FALSE(conversion.unknown_code_page);
      EXPECT_EQ(to_hex(Bytes(out, out + conversion.count)),
                to_hex(Bytes(expected, expected + by_table.count)));
      if (table == 18) {
        EXPECT_EQ(to_hex(Bytes(out, out + conversion.count)), "5A 61 BE A2 88 86 20 3F");
      }
    }
  }
}

}  // namespace
}  // namespace zev::test
