/*
 * Gathers the widgets that both port page forms declare under the same object names into a
 * ComPortPageWidgets, for use with ComPortPage::setUpPage. It accepts any generated form type that
 * has these members. Flow control, time-out and the time-out unit are not set here and stay null.
 */
#pragma once

#include "serial/comportpage.h"

// The widgets both port page forms have, under the same object names.
template <typename Form>
ComPortPageWidgets commonPortPageWidgets(Form* ui)
{
    ComPortPageWidgets widgets;
    widgets.portName = ui->lineEdit_PortNum;
    widgets.baudRate = ui->comboBox_BaudRate;
    widgets.dataBits = ui->comboBox_DataBits;
    widgets.stopBits = ui->comboBox_StopBits;
    widgets.parity = ui->comboBox_Parity;
    widgets.ok = ui->pushButton_ok;
    widgets.cancel = ui->pushButton_cancel;
    widgets.search = ui->pushButton_search;
    widgets.setting = ui->Btn_Setting;
    widgets.start = ui->lineEdit_start;
    widgets.current = ui->lineEdit_current;
    widgets.pause = ui->lineEdit_RatioPack;
    widgets.progress = ui->progressBar;
    widgets.showPackets = ui->radioButton_show_packet;
    widgets.hidePackets = ui->radioButton_unshow_packet;
    // Nine legend entries, each pairing a tool button with an image file name, taken in the
    // buttons' numbering order.
    widgets.legend = {{ui->toolButton, "tubiao3.png"},   {ui->toolButton_2, "tubiao2.png"},
                      {ui->toolButton_3, "tubiao1.png"}, {ui->toolButton_4, "tubbiao6.png"},
                      {ui->toolButton_5, "tubbiao5.png"}, {ui->toolButton_6, "tubbiao4.png"},
                      {ui->toolButton_7, "AlarmH 2.png"}, {ui->toolButton_8, "AlarmH 3.png"},
                      {ui->toolButton_9, "AlarmH 1.png"}};
    return widgets;
}
