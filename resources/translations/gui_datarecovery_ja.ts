<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name>DlgDeepScanNotifierClass</name>
    <message>
        <source>Tarnbrook Data Recovery</source>
        <translation>Tarnbrook データ復元</translation>
    </message>
    <message>
        <source>Would you like to perform a &lt;span style=&quot;color:#ff0000;&quot;&gt;Deep Scan&lt;/span&gt; to find deleted files as many as possible?  &lt;br/&gt;&lt;br/&gt;
A Deep Scan may take 2+ hours or more.</source>
        <translation>削除されたファイルをできるだけ多く見つけるため、&lt;span style=&quot;color:#ff0000;&quot;&gt;ディープスキャン&lt;/span&gt;を実行しますか?  &lt;br/&gt;&lt;br/&gt;
ディープスキャンには 2 時間以上かかることがあります。</translation>
    </message>
    <message>
        <source>Yes,
please do a Deep Scan.</source>
        <translation>はい、
ディープスキャンを実行します。</translation>
    </message>
    <message>
        <source>No,
thanks.</source>
        <translation>いいえ、
結構です。</translation>
    </message>
</context>
<context>
    <name>FolderNames</name>
    <message>
        <source>Pictures (%1)</source>
        <translation>画像 (%1)</translation>
    </message>
    <message>
        <source>Videos (%1)</source>
        <translation>動画 (%1)</translation>
    </message>
    <message>
        <source>Audios (%1)</source>
        <translation>音声 (%1)</translation>
    </message>
    <message>
        <source>Microsoft Office Files (%1)</source>
        <translation>Microsoft Office ファイル (%1)</translation>
    </message>
    <message>
        <source>Executable Files (%1)</source>
        <translation>実行ファイル (%1)</translation>
    </message>
    <message>
        <source>File System</source>
        <translation>ファイルシステム</translation>
    </message>
    <message>
        <source>Raw Files</source>
        <translation>RAW ファイル</translation>
    </message>
</context>
<context>
    <name>GUI_DataRecoveryClass</name>
    <message>
        <source>Tarnbrook Data Recovery</source>
        <translation>Tarnbrook データ復元</translation>
    </message>
    <message>
        <source>Files
Recovery</source>
        <translation>ファイル
復元</translation>
    </message>
    <message>
        <source>Photos
Recovery</source>
        <translation>写真
復元</translation>
    </message>
    <message>
        <source>Partition
Recovery</source>
        <translation>パーティション
復元</translation>
    </message>
    <message>
        <source>Image
Creation</source>
        <translation>イメージ
作成</translation>
    </message>
    <message>
        <source>Recycle Bin
Data Recovery</source>
        <translation>ごみ箱の
データ復元</translation>
    </message>
    <message>
        <source>Android Phone
Data Recovery</source>
        <translation>Android 端末の
データ復元</translation>
    </message>
    <message>
        <source>Deleted File
Recovery</source>
        <translation>削除した
ファイルの復元</translation>
    </message>
    <message>
        <source>Memory Card
Data Recovery</source>
        <translation>メモリーカードの
データ復元</translation>
    </message>
    <message>
        <source>Photo
Recovery</source>
        <translation>写真の
復元</translation>
    </message>
    <message>
        <source>Formatted
Data Recovery</source>
        <translation>フォーマット後の
データ復元</translation>
    </message>
    <message>
        <source>Hard Drive
Data Recovery</source>
        <translation>ハードディスクの
データ復元</translation>
    </message>
    <message>
        <source>About</source>
        <translation>バージョン情報</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>ヘルプ</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;&lt;a href=&quot;%1&quot;&gt;&lt;img src=&quot;:/Resources/companyLogo.png&quot;/&gt;&lt;/a&gt;&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;&lt;a href=&quot;%1&quot;&gt;&lt;img src=&quot;:/Resources/companyLogo.png&quot;/&gt;&lt;/a&gt;&lt;/p&gt;</translation>
    </message>
</context>
<context>
    <name>ImageCreation</name>
    <message>
        <source>Can&apos;t create file!</source>
        <translation>ファイルを作成できません。</translation>
    </message>
    <message>
        <source>Incomplete image created:
read errors have occured.</source>
        <translation>イメージは途中までしか作成されていません:
読み取りエラーが発生しました。</translation>
    </message>
    <message>
        <source>Incomplete image created.</source>
        <translation>イメージは途中までしか作成されていません。</translation>
    </message>
    <message>
        <source>Image created successfully,
but read errors have occured.</source>
        <translation>イメージを作成しましたが、
読み取りエラーが発生しました。</translation>
    </message>
    <message>
        <source>Image created successfully.</source>
        <translation>イメージを作成しました。</translation>
    </message>
    <message>
        <source>No space left for the file image.
The incomplete image was removed.</source>
        <translation>イメージファイルを保存する空き容量がありません。
不完全なイメージは削除されました。</translation>
    </message>
    <message>
        <source>No space left for the file image.
The image is incomplete.</source>
        <translation>イメージファイルを保存する空き容量がありません。
イメージは不完全です。</translation>
    </message>
</context>
<context>
    <name>ImageVolume</name>
    <message>
        <source>The file &quot;%1&quot; does not exist.</source>
        <translation>ファイル「%1」は存在しません。</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is a folder, not a disk image file.</source>
        <translation>「%1」はフォルダーです。ディスクイメージファイルではありません。</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is a device, not a disk image file. Disks and partitions are chosen in the list.</source>
        <translation>「%1」はデバイスです。ディスクイメージファイルではありません。ディスクとパーティションは一覧から選択してください。</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is shorter than one sector (512 bytes): it cannot hold a disk.</source>
        <translation>「%1」は 1 セクター (512 バイト) より短いため、ディスクを含むことができません。</translation>
    </message>
    <message>
        <source>&quot;%1&quot; could not be read.</source>
        <translation>「%1」を読み取れませんでした。</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is an EWF evidence file (.E01), which is not read directly. Convert it to a raw disk image first (for example with ewfexport from the ewf-tools package) and load that image.</source>
        <translation>「%1」は EWF 証拠ファイル (.E01) のため、直接読み取ることはできません。先に raw ディスクイメージに変換し (例: ewf-tools パッケージの ewfexport)、そのイメージを読み込んでください。</translation>
    </message>
    <message>
        <source>&quot;%1&quot; could not be opened as a disk image.</source>
        <translation>「%1」をディスクイメージとして開けませんでした。</translation>
    </message>
</context>
<context>
    <name>MainFrame</name>
    <message>
        <source>A Deep Scan may take
3+ hours or more.</source>
        <translation>ディープスキャンには
3 時間以上かかることがあります。</translation>
    </message>
    <message>
        <source>Create Drive Image - for backup purposes.</source>
        <translation>ドライブのイメージを作成します(バックアップ用)。</translation>
    </message>
    <message>
        <source>The program is running!</source>
        <translation>プログラムはすでに起動しています。</translation>
    </message>
    <message>
        <source>Initializing, please wait...</source>
        <translation>初期化しています。しばらくお待ちください...</translation>
    </message>
    <message>
        <source>Are you sure to exit Tarnbrook Data Recovery?</source>
        <translation>Tarnbrook データ復元を終了しますか?</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Files Recovery</source>
        <translation>ファイル 復元</translation>
    </message>
    <message>
        <source>Photos Recovery</source>
        <translation>写真 復元</translation>
    </message>
    <message>
        <source>Partition Recovery</source>
        <translation>パーティション 復元</translation>
    </message>
    <message>
        <source>Image Creation</source>
        <translation>イメージ 作成</translation>
    </message>
</context>
<context>
    <name>RdkAboutDlgClass</name>
    <message>
        <source>Tarnbrook Data Recovery</source>
        <translation>Tarnbrook データ復元</translation>
    </message>
    <message>
        <source>Tarnbrook Data Recovery 2012</source>
        <translation>Tarnbrook データ復元 2012</translation>
    </message>
    <message>
        <source>Copyright (C) 2012 Tarnbrook Software.
All rights reserved.</source>
        <translation>Copyright (C) 2012 Tarnbrook Software.
無断転載を禁じます。</translation>
    </message>
    <message>
        <source>HomePage:</source>
        <translation>ホームページ:</translation>
    </message>
    <message>
        <source>Support:</source>
        <translation>サポート:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>&lt;p&gt;&lt;a href=&quot;%1&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;%2&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;</source>
        <translation>&lt;p&gt;&lt;a href=&quot;%1&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;%2&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;</translation>
    </message>
</context>
<context>
    <name>RdkBugReportDialog</name>
    <message>
        <source>Unknown exception</source>
        <translation>不明な例外</translation>
    </message>
    <message>
        <source>Save the bug message to a file</source>
        <translation>障害情報をファイルに保存</translation>
    </message>
    <message>
        <source>Msg file (*.dmp)</source>
        <translation>障害情報ファイル (*.dmp)</translation>
    </message>
    <message>
        <source>Save file successfully.</source>
        <translation>ファイルを保存しました。</translation>
    </message>
    <message>
        <source>%1 attempt to address 0x%2</source>
        <translation>アドレス 0x%2 への%1</translation>
    </message>
    <message>
        <source>Write</source>
        <translation>書き込み</translation>
    </message>
    <message>
        <source>Read</source>
        <translation>読み取り</translation>
    </message>
    <message>
        <source>Guard Page Violation</source>
        <translation>ガード ページ違反</translation>
    </message>
    <message>
        <source>Data Type Misalignment</source>
        <translation>データ型の境界不整列</translation>
    </message>
    <message>
        <source>Breakpoint Encountered</source>
        <translation>ブレークポイントに到達</translation>
    </message>
    <message>
        <source>Single Instruction Executed</source>
        <translation>単一命令の実行</translation>
    </message>
    <message>
        <source>Access Violation</source>
        <translation>アクセス違反</translation>
    </message>
    <message>
        <source>In Page Error</source>
        <translation>ページ内エラー</translation>
    </message>
    <message>
        <source>Invalid Handle</source>
        <translation>無効なハンドル</translation>
    </message>
    <message>
        <source>Illegal Instruction</source>
        <translation>不正な命令</translation>
    </message>
    <message>
        <source>Noncontinuable Exception</source>
        <translation>続行できない例外</translation>
    </message>
    <message>
        <source>Invalid Disposition</source>
        <translation>無効な処理指定</translation>
    </message>
    <message>
        <source>Array Bounds Exceeded</source>
        <translation>配列の範囲外アクセス</translation>
    </message>
    <message>
        <source>Float Denormal Operand</source>
        <translation>浮動小数点の非正規化オペランド</translation>
    </message>
    <message>
        <source>Divide by Zero</source>
        <translation>0 による除算</translation>
    </message>
    <message>
        <source>Float Inexact Result</source>
        <translation>浮動小数点の不正確な結果</translation>
    </message>
    <message>
        <source>Float Invalid Operation</source>
        <translation>浮動小数点の無効な演算</translation>
    </message>
    <message>
        <source>Float Overflow</source>
        <translation>浮動小数点のオーバーフロー</translation>
    </message>
    <message>
        <source>Float Stack Check</source>
        <translation>浮動小数点のスタック チェック</translation>
    </message>
    <message>
        <source>Float Underflow</source>
        <translation>浮動小数点のアンダーフロー</translation>
    </message>
    <message>
        <source>Integer Divide by Zero</source>
        <translation>整数の 0 による除算</translation>
    </message>
    <message>
        <source>Integer Overflow</source>
        <translation>整数のオーバーフロー</translation>
    </message>
    <message>
        <source>Privileged Instruction</source>
        <translation>特権命令</translation>
    </message>
    <message>
        <source>Stack Overflow</source>
        <translation>スタック オーバーフロー</translation>
    </message>
    <message>
        <source>Ctrl+C Exit</source>
        <translation>Ctrl+C による終了</translation>
    </message>
</context>
<context>
    <name>RdkDRMessageHelper</name>
    <message>
        <source>Note!</source>
        <translation>注意</translation>
    </message>
    <message>
        <source>Please note:				</source>
        <translation>ご注意ください:				</translation>
    </message>
    <message>
        <source>Warning!</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Error!</source>
        <translation>エラー</translation>
    </message>
    <message>
        <source>An Error has been detected.				</source>
        <translation>エラーが発生しました。				</translation>
    </message>
    <message>
        <source>Reason : </source>
        <translation>原因: </translation>
    </message>
    <message>
        <source>Invalid</source>
        <translation>無効</translation>
    </message>
    <message>
        <source>RAW</source>
        <translation>RAW</translation>
    </message>
    <message>
        <source>Disk</source>
        <translation>ディスク</translation>
    </message>
    <message>
        <source>%1 TB</source>
        <translation>%1 TB</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 GB</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 MB</translation>
    </message>
    <message>
        <source>%1 KB</source>
        <translation>%1 KB</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 バイト</translation>
    </message>
    <message>
        <source>no label</source>
        <translation>ラベルなし</translation>
    </message>
    <message>
        <source>(RO)</source>
        <translation>(読み取り専用)</translation>
    </message>
    <message>
        <source>No Letter</source>
        <translation>ドライブ文字なし</translation>
    </message>
</context>
<context>
    <name>RdkDRVolumeTableWidget</name>
    <message>
        <source>Name</source>
        <translation>名前</translation>
    </message>
    <message>
        <source>Capacity</source>
        <translation>容量</translation>
    </message>
    <message>
        <source>(Scanned Result) </source>
        <translation>(スキャン結果) </translation>
    </message>
</context>
<context>
    <name>RdkDataRecoveryWizard</name>
    <message>
        <source>&amp;Recover</source>
        <translation>復元(&amp;R)</translation>
    </message>
    <message>
        <source>&lt;&amp;Back</source>
        <translation>&lt; 戻る(&amp;B)</translation>
    </message>
    <message>
        <source>&amp;Next&gt;</source>
        <translation>次へ(&amp;N) &gt;</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>キャンセル(&amp;C)</translation>
    </message>
    <message>
        <source>Can Not find your files?  Try Deep Scan.</source>
        <translation>ファイルが見つかりませんか?  ディープスキャンをお試しください。</translation>
    </message>
    <message>
        <source>Are you sure to stop the current progress?</source>
        <translation>現在の処理を中止しますか?</translation>
    </message>
    <message>
        <source>&amp;Finish</source>
        <translation>完了(&amp;F)</translation>
    </message>
    <message>
        <source>The files found and your selection will be lost.
Are you sure to leave?</source>
        <translation>見つかったファイルと選択内容は失われます。
終了しますか?</translation>
    </message>
</context>
<context>
    <name>RdkDeepScanNotifier</name>
    <message>
        <source>Currently, %1 files were found on selected drive.</source>
        <translation>選択したドライブで %1 個のファイルが見つかりました。</translation>
    </message>
</context>
<context>
    <name>RdkDlgPreviewClass</name>
    <message>
        <source>Preview</source>
        <translation>プレビュー</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>テキスト</translation>
    </message>
    <message>
        <source>Picture</source>
        <translation>画像</translation>
    </message>
    <message>
        <source>Media</source>
        <translation>メディア</translation>
    </message>
    <message>
        <source>Size:</source>
        <translation>サイズ:</translation>
    </message>
    <message>
        <source>Original Dimensions:</source>
        <translation>元の大きさ:</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>閉じる</translation>
    </message>
</context>
<context>
    <name>RdkExceptionDlgClass</name>
    <message>
        <source>Bug Message</source>
        <translation>障害情報</translation>
    </message>
    <message>
        <source>Note that Bug message below:</source>
        <translation>以下の障害情報をご確認ください:</translation>
    </message>
    <message>
        <source>Save As File</source>
        <translation>ファイルに保存</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
</context>
<context>
    <name>RdkFastTableWidget</name>
    <message>
        <source>File Name</source>
        <translation>ファイル名</translation>
    </message>
    <message>
        <source>Last Modified Time</source>
        <translation>更新日時</translation>
    </message>
    <message>
        <source>File Size</source>
        <translation>サイズ</translation>
    </message>
    <message>
        <source>Not Previewed</source>
        <translation>プレビュー なし</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>不明</translation>
    </message>
    <message>
        <source>Could not preview the file larger than 10MBytes!
First 10MB will be previewed!</source>
        <translation>10MB を超えるファイルは全体をプレビューできません。
先頭の 10MB をプレビューします。</translation>
    </message>
    <message>
        <source>Sorry,couldn&apos;t load &apos;%1&apos;.
Maybe it&apos;s corrupted!</source>
        <translation>「%1」を読み込めませんでした。
ファイルが破損している可能性があります。</translation>
    </message>
</context>
<context>
    <name>RdkPageSelectDiskAndPart</name>
    <message>
        <source>The image file
&quot;%1&quot;
does not exist, please check it!</source>
        <translation>イメージファイル
&quot;%1&quot;
が見つかりません。確認してください。</translation>
    </message>
    <message>
        <source>Can not find the &quot;%1&quot; !
Please confirm the device is connected.</source>
        <translation>&quot;%1&quot; が見つかりません。
デバイスが接続されているか確認してください。</translation>
    </message>
    <message>
        <source>Select An Image File</source>
        <translation>イメージファイルを選択</translation>
    </message>
    <message>
        <source>Image(*.dqd)</source>
        <translation>イメージ(*.dqd)</translation>
    </message>
    <message>
        <source>All Files(*)</source>
        <translation>すべてのファイル(*)</translation>
    </message>
    <message>
        <source>The disks of this computer could not be opened: reading a disk needs administrator rights. Start the program as root (sudo), or add your user to the &quot;disk&quot; group (sudo usermod -aG disk $USER), log in again and start it once more.</source>
        <translation>このコンピューターのディスクを開けませんでした。ディスクを読むには管理者権限が必要です。root としてプログラムを起動する (sudo) か、ユーザーを &quot;disk&quot; グループに追加し (sudo usermod -aG disk $USER)、ログインし直してから再度起動してください。</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>
It&apos;s creating image file.
Are you sure to stop?</source>
        <translation>
イメージファイルを作成しています。
中止しますか?</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>作成</translation>
    </message>
    <message>
        <source>The file could not be opened as a disk image.</source>
        <translation>ファイルをディスクイメージとして開けませんでした。</translation>
    </message>
    <message>
        <source>The result of the last finished scan is saved, and a new scan that finishes replaces it.
Do you want to start a new scan?</source>
        <translation>前回完了したスキャンの結果が保存されています。新しいスキャンが完了すると、その結果に置き換わります。
新しいスキャンを開始しますか?</translation>
    </message>
    <message>
        <source>There is not enough space for the image in the target folder: it needs %1, and %2 are free.
Please select another target.</source>
        <translation>保存先フォルダーにイメージを保存する空き容量が足りません。必要な容量は %1 で、空き容量は %2 です。
別の保存先を選択してください。</translation>
    </message>
</context>
<context>
    <name>RdkPageSelectDiskAndPartClass</name>
    <message>
        <source>Please select a drive :</source>
        <translation>ドライブを選択してください:</translation>
    </message>
    <message>
        <source>Load Image</source>
        <translation>イメージを開く</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Please select an image file:</source>
        <translation>イメージファイルを選択してください:</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>参照</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>作成</translation>
    </message>
</context>
<context>
    <name>RdkPageSelectFiles</name>
    <message>
        <source>Searching for lost partitions and rebuilding partition table.
A Deep Scan may take 3+ hours or more. Please wait ...</source>
        <translation>失われたパーティションを検索し、パーティションテーブルを再構築しています。
ディープスキャンには 3 時間以上かかることがあります。しばらくお待ちください...</translation>
    </message>
    <message>
        <source>Scanning partitions in %1.</source>
        <translation>%1 のパーティションをスキャンしています。</translation>
    </message>
    <message>
        <source>Scanning files in %1.</source>
        <translation>%1 のファイルをスキャンしています。</translation>
    </message>
    <message>
        <source>It&apos;s scanning deleted files.  Are you sure to stop?</source>
        <translation>削除されたファイルをスキャンしています。中止しますか?</translation>
    </message>
    <message>
        <source>Finish scanning!</source>
        <translation>スキャンが完了しました。</translation>
    </message>
    <message>
        <source>&amp;Finish</source>
        <translation>完了(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>キャンセル(&amp;C)</translation>
    </message>
    <message>
        <source>Please select the files or directories you want to recover.</source>
        <translation>復元するファイルまたはフォルダーを選択してください。</translation>
    </message>
    <message>
        <source>Scanning was stopped. %1 files were found, totally %2.</source>
        <translation>スキャンは中止されました。%1 個のファイル (合計 %2) が見つかりました。</translation>
    </message>
    <message>
        <source>Scanning is finished. %1 files were found, totally %2.</source>
        <translation>スキャンが完了しました。%1 個のファイル (合計 %2) が見つかりました。</translation>
    </message>
    <message>
        <source>The fast scan searched only the first 10 GB of this volume.</source>
        <translation>クイックスキャンはこのボリュームの先頭 10 GB のみを検索しました。</translation>
    </message>
    <message>
        <source>Some folder entries could not be read, so the space no listed file uses was searched as well.</source>
        <translation>一部のフォルダー エントリを読み取れなかったため、一覧にあるファイルが使用していない領域も検索しました。</translation>
    </message>
    <message numerus="yes">
        <source>%n sector(s) of the disk could not be read; they were read as zeros.</source>
        <translation>
            <numerusform>ディスクの %n セクターを読み取れなかったため、ゼロとして読み取りました。</numerusform>
        </translation>
    </message>
    <message>
        <source>The scan could not be done.
%1</source>
        <translation>スキャンを実行できませんでした。
%1</translation>
    </message>
    <message>
        <source>The saved result of the last finished scan was kept.</source>
        <translation>前回完了したスキャンの保存済み結果はそのまま残しました。</translation>
    </message>
    <message>
        <source>Scanning failed: %1 %2 files were found, totally %3.</source>
        <translation>スキャンに失敗しました: %1 %2 個のファイルが見つかりました。合計 %3。</translation>
    </message>
    <message>
        <source>The saved result is damaged: only %1 of its %2 files could be read back.</source>
        <translation>保存結果が破損しています。%2 個中 %1 個のファイルだけを読み戻せました。</translation>
    </message>
    <message>
        <source>The saved result is damaged: %1 of its files could be read back, others may be missing.</source>
        <translation>保存結果が破損しています。%1 個のファイルを読み戻せましたが、欠けたファイルがあります。</translation>
    </message>
    <message>
        <source>Scan the drive again to find them all.</source>
        <translation>すべてのファイルを見るには、ドライブを再スキャンしてください。</translation>
    </message>
</context>
<context>
    <name>RdkPageSelectFilesClass</name>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Used Time:</source>
        <translation>経過時間:</translation>
    </message>
    <message>
        <source>Estimate Rest Time:</source>
        <translation>残り時間 (推定):</translation>
    </message>
    <message>
        <source>File  Filter:</source>
        <translation>ファイル名で絞り込み:</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>検索</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>クリア</translation>
    </message>
    <message>
        <source>(Click</source>
        <translation>(マーク</translation>
    </message>
    <message>
        <source>to search)</source>
        <translation>をクリックして検索)</translation>
    </message>
    <message>
        <source>List Mode</source>
        <translation>一覧表示</translation>
    </message>
    <message>
        <source>Thumbnail Mode</source>
        <translation>縮小表示</translation>
    </message>
    <message>
        <source>Click</source>
        <translation>マーク</translation>
    </message>
    <message>
        <source>to expand the folder.</source>
        <translation>をクリックするとフォルダーを展開します。</translation>
    </message>
    <message>
        <source>Double click the file to preview it.</source>
        <translation>ファイルをダブルクリックするとプレビューします。</translation>
    </message>
</context>
<context>
    <name>RdkPageSelectMode</name>
    <message>
        <source>Scan Mode Option</source>
        <translation>スキャン方法</translation>
    </message>
    <message>
        <source>Fast Scan (5-10 mins)</source>
        <translation>クイックスキャン (5～10 分)</translation>
    </message>
    <message>
        <source>&quot;Fast Scan&quot; uses the Master File Table to scan for deleted, corrupted, and overwritten files. If you run the &quot;Fast Scan&quot; and it doesn&apos;t find the files you&apos;re looking for, you can run it in &quot;Deep Scan&quot; mode.

 A &quot;Fast Scan&quot; can recover both files data and the file names. </source>
        <translation>「クイックスキャン」はファイル管理情報を読み、削除・破損・上書きされたファイルを探します。目的のファイルが見つからないときは「ディープスキャン」をお試しください。

「クイックスキャン」ではファイルの内容と名前の両方を復元できます。</translation>
    </message>
    <message>
        <source>Deep Scan(2+ hours)</source>
        <translation>ディープスキャン (2 時間以上)</translation>
    </message>
    <message>
        <source>Deep Scan mode goes through the entire hard drive to find files. This is a far more thorough method, but it also takes a lot longer - over an hour on a large drive.

A deep scan can recover more files which are non-fragmented. </source>
        <translation>「ディープスキャン」はドライブ全体を読んでファイルを探します。より確実ですが時間がかかり、大きなドライブでは 1 時間以上かかります。

断片化していないファイルをより多く復元できます。</translation>
    </message>
</context>
<context>
    <name>RdkRecoveredResultDlg</name>
    <message>
        <source>This Media is not writable! Please select another one.</source>
        <translation>このメディアには書き込めません。別の場所を選択してください。</translation>
    </message>
    <message>
        <source>You can not write recovered files to source device.</source>
        <translation>復元元のデバイスには書き込めません。</translation>
    </message>
    <message>
        <source>You can not write recovered files to source partition.</source>
        <translation>復元元のパーティションには書き込めません。</translation>
    </message>
    <message>
        <source>Please Select Directory</source>
        <translation>フォルダーを選択してください</translation>
    </message>
    <message>
        <source>
Wrong directory format!
Please check it!</source>
        <translation>
フォルダーの指定が正しくありません。
確認してください。</translation>
    </message>
    <message>
        <source>
The directory does not exist!
Would you like to create it?</source>
        <translation>
フォルダーが存在しません。
作成しますか?</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>
It&apos;s recovering deleted files.
Are you sure to stop?</source>
        <translation>
削除されたファイルを復元しています。
中止しますか?</translation>
    </message>
    <message>
        <source>There is not enough space to store your recovered files in target folder!
Please select another partition larger than 100Mb.</source>
        <translation>保存先フォルダーに復元したファイルを保存する空き容量がありません。
100MB 以上の空きがある別のパーティションを選択してください。</translation>
    </message>
    <message>
        <source>Select
Other Files</source>
        <translation>別のファイルを
選択</translation>
    </message>
    <message numerus="yes">
        <source>and %n more</source>
        <translation>
            <numerusform>ほか %n 件</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n sector(s) of the disk could not be read.</source>
        <translation>
            <numerusform>ディスクの %n セクターを読み取れませんでした。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n file(s) hold parts the disk could not read, written as zeros:</source>
        <translation>
            <numerusform>%n 個のファイルにディスクから読み取れなかった部分があり、その部分はゼロで書き込まれました:</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n file(s) could not be written:</source>
        <translation>
            <numerusform>%n 個のファイルを書き込めませんでした:</numerusform>
        </translation>
    </message>
    <message>
        <source>The full list is in %1.</source>
        <translation>一覧の全体は %1 にあります。</translation>
    </message>
    <message>
        <source>The target is full: the recovery stopped there.</source>
        <translation>保存先がいっぱいです。復元はそこで止まりました。</translation>
    </message>
    <message>
        <source>The list of these files could not be written to %1.</source>
        <translation>これらのファイルの一覧を %1 に書き込めませんでした。</translation>
    </message>
</context>
<context>
    <name>RdkRecoveredResultDlgClass</name>
    <message>
        <source>Recovery Session</source>
        <translation>復元</translation>
    </message>
    <message>
        <source>Please select a directory :  </source>
        <translation>保存先フォルダーを選択してください:  </translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>参照</translation>
    </message>
    <message>
        <source>&lt;span style=&quot; color:#ff0000;&quot;&gt;Attention: &lt;/span&gt;</source>
        <translation>&lt;span style=&quot; color:#ff0000;&quot;&gt;注意: &lt;/span&gt;</translation>
    </message>
    <message>
        <source>DO NOT save any files on the same drive from which you are recovering files.</source>
        <translation>復元元と同じドライブにはファイルを保存しないでください。</translation>
    </message>
    <message>
        <source>Statistics</source>
        <translation>統計</translation>
    </message>
    <message>
        <source>Selected Files: </source>
        <translation>選択したファイル: </translation>
    </message>
    <message>
        <source>Total Size: </source>
        <translation>合計サイズ: </translation>
    </message>
    <message>
        <source>Recovered Files: </source>
        <translation>復元したファイル: </translation>
    </message>
    <message>
        <source>Recovered Size: </source>
        <translation>復元したサイズ: </translation>
    </message>
    <message>
        <source>Recover</source>
        <translation>復元</translation>
    </message>
    <message>
        <source>Browse
Recovered Files</source>
        <translation>復元したファイルを
表示</translation>
    </message>
    <message>
        <source>Return
To Menu</source>
        <translation>メニューに
戻る</translation>
    </message>
</context>
<context>
    <name>RdkRecoveryThread</name>
    <message>
        <source>Please wait while displaying scanned results...</source>
        <translation>スキャン結果を表示しています。しばらくお待ちください...</translation>
    </message>
    <message>
        <source>Please wait while calculating sector size...</source>
        <translation>セクターサイズを計算しています。しばらくお待ちください...</translation>
    </message>
    <message>
        <source>Sorry!
Could not find any lost partitions!</source>
        <translation>申し訳ありません。
失われたパーティションは見つかりませんでした。</translation>
    </message>
    <message>
        <source>Files the disk could not read whole; the unreadable parts were written as zeros:</source>
        <translation>ディスクから完全には読み取れなかったファイル(読み取れなかった部分はゼロで書き込まれました):</translation>
    </message>
    <message>
        <source>Files that could not be written:</source>
        <translation>書き込めなかったファイル:</translation>
    </message>
</context>
<context>
    <name>RecoveryEngine</name>
    <message>
        <source>Partition integrity check  failed.
All files(deleted and normal files) will be displayed.</source>
        <translation>パーティションの整合性チェックに失敗しました。
すべてのファイル (削除されたファイルと通常のファイル) を表示します。</translation>
    </message>
</context>
<context>
    <name>RecoveryEngineWin32Carver</name>
    <message>
        <source>The search of the volume failed.</source>
        <translation>ボリュームの検索に失敗しました。</translation>
    </message>
    <message>
        <source>The volume could not be opened for reading.</source>
        <translation>ボリュームを読み取り用に開けませんでした。</translation>
    </message>
    <message>
        <source>No part of the volume could be chosen to search.</source>
        <translation>ボリュームに検索できる範囲がありませんでした。</translation>
    </message>
    <message>
        <source>There was not enough memory to prepare the search.</source>
        <translation>検索の準備に必要なメモリが足りませんでした。</translation>
    </message>
</context>
</TS>
