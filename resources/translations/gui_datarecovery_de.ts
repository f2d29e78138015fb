<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>DlgDeepScanNotifierClass</name>
    <message>
        <source>Tarnbrook Data Recovery</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Would you like to perform a &lt;span style=&quot;color:#ff0000;&quot;&gt;Deep Scan&lt;/span&gt; to find deleted files as many as possible?  &lt;br/&gt;&lt;br/&gt;
A Deep Scan may take 2+ hours or more.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yes,
please do a Deep Scan.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No,
thanks.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>GUI_DataRecoveryClass</name>
    <message>
        <source>Tarnbrook Data Recovery</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files
Recovery</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Photos
Recovery</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Partition
Recovery</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image
Creation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recycle Bin
Data Recovery</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Android Phone
Data Recovery</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deleted File
Recovery</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Memory Card
Data Recovery</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Photo
Recovery</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Formatted
Data Recovery</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hard Drive
Data Recovery</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;&lt;a href=&quot;%1&quot;&gt;&lt;img src=&quot;:/Resources/companyLogo.png&quot;/&gt;&lt;/a&gt;&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MainFrame</name>
    <message>
        <source>A Deep Scan may take
3+ hours or more.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create Drive Image - for backup purposes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The program is running!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Initializing, please wait...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure to exit Tarnbrook Data Recovery?</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Files Recovery</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Photos Recovery</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Partition Recovery</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image Creation</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RdkAboutDlgClass</name>
    <message>
        <source>Tarnbrook Data Recovery</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tarnbrook Data Recovery 2012</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copyright (C) 2012 Tarnbrook Software.
All rights reserved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>HomePage:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Support:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;p&gt;&lt;a href=&quot;%1&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;%2&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RdkBugReportDialog</name>
    <message>
        <source>Unknown exception</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save the bug message to a file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Msg file (*.dmp)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save file successfully.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RdkDRMessageHelper</name>
    <message>
        <source>Note!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please note:				</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An Error has been detected.				</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reason : </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RAW</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[no label]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disk</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RdkDRVolumeTableWidget</name>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Capacity</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(Scanned Result) </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RdkDataRecoveryWizard</name>
    <message>
        <source>&amp;Recover</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;&amp;Back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Next&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can Not find your files?  Try Deep Scan.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure to stop the current progress?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Finish</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RdkDeepScanNotifier</name>
    <message>
        <source>Currently, %1 files were found on selected drive.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RdkExceptionDlgClass</name>
    <message>
        <source>Bug Message</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Note that Bug message below:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save As File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RdkPageSelectDiskAndPart</name>
    <message>
        <source>The image file
&quot;%1&quot;
does not exist, please check it!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can not find the &quot;%1&quot; !
Please confirm the device is connected.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select An Image File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image(*.dqd)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This Media is not writable! Please select another one.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can not write recovered files to source device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can not write recovered files to source partition.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
It&apos;s creating image file.
Are you sure to stop?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RdkPageSelectDiskAndPartClass</name>
    <message>
        <source>Please select a drive :</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Load Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please select an image file:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Browse</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RdkPageSelectMode</name>
    <message>
        <source>Scan Mode Option</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fast Scan (5-10 mins)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;Fast Scan&quot; uses the Master File Table to scan for deleted, corrupted, and overwritten files. If you run the &quot;Fast Scan&quot; and it doesn&apos;t find the files you&apos;re looking for, you can run it in &quot;Deep Scan&quot; mode.

 A &quot;Fast Scan&quot; can recover both files data and the file names. </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deep Scan(2+ hours)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deep Scan mode goes through the entire hard drive to find files. This is a far more thorough method, but it also takes a lot longer - over an hour on a large drive.

A deep scan can recover more files which are non-fragmented. </source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
