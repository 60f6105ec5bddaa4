// A small language table for the dialog tests: the main window's title and Test button in three
// languages, the Options dialog and About window in English, and a section whose only key
// replaces the language list.
#pragma once

#include <QByteArray>

inline const QByteArray testTable =
    QByteArrayLiteral("[chs]\n"
                      "MainForm=舵机控制器\n"
                      "ButtonTest=测试\n"
                      "[cht]\n"
                      "MainForm=舵機控制器\n"
                      "ButtonTest=測試\n"
                      "[eng]\n"
                      "MainForm=Servo controller\n"
                      "ButtonTest=Test\n"
                      "OptionForm=Options\n"
                      "GroupBoxLanguage=Language\n"
                      "ComboBoxLanguage=Simplified Chinese,Traditional Chinese,English\n"
                      "GroupBoxCmd=Commands\n"
                      "LabelCmdInterval=Interval (ms):\n"
                      "CheckBoxCmdLoopRun=Run in a loop\n"
                      "CheckBoxCmdEditable=Allow editing\n"
                      "ButtonOK=OK\n"
                      "ButtonCancel=Cancel\n"
                      "AboutForm=About\n"
                      "LabelTitle=ORVN-16 Servo Controller\n"
                      "LabelVersion=Program version: 1.13.1.1\n"
                      "LabelVersion1=Driver version: 1.12.1226.0\n"
                      "LabelVersion2=Firmware version: 1.0.0.0\n"
                      "LabelHomepage=Visit our home page\n"
                      "LabelCopyright1=(C) Tarvik\n"
                      "LabelCopyright2=Tarvik Servo Works Ltd\n"
                      "ButtonAbout=Close\n"
                      "[zzz]\n"
                      "ComboBoxLanguage=One,Two,Three\n");
