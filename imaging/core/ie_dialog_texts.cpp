#include "imaging/core/ie_dialog_texts.h"

namespace {

const char16_t* const kEnglish[IEWordCount] = {
    u"Preview",  // dtPreview
    u"Original",  // dtOriginal
    u"Result",  // dtResult
    u"OK",  // dtOK
    u"Cancel",  // dtCancel
    u"Lock preview",  // dtLockPreview
    u"Copy Result to Original",  // dtCopyResultToOriginal
    u"Contrast",  // dtContrast
    u"Brightness",  // dtBrightness
    u"Hue",  // dtHue
    u"Saturation",  // dtSaturation
    u"Value",  // dtValue
    u"Base color",  // dtBaseColor
    u"New color",  // dtNewColor
    u"Luminosity",  // dtLuminosity
    u"Red",  // dtRed
    u"Green",  // dtGreen
    u"Blue",  // dtBlue
    u"Filter values",  // dtFilterValues
    u"Presets",  // dtPresets
    u"Divisor",  // dtDivisor
    u"Load",  // dtLoad
    u"Save",  // dtSave
    u"Equalization",  // dtEqualization
    u"Threshold",  // dtThreshold
    u"Equalize",  // dtEqualize
    u"Histogram",  // dtHistogram
    u"Gray",  // dtGray
    u"Light",  // dtLight
    u"Left",  // dtLeft
    u"Top",  // dtTop
    u"Width",  // dtWidth
    u"Height",  // dtHeight
    u"Color",  // dtColor
    u"Original image quantity",  // dtOriginalImageQuantity
    u"Lens",  // dtLens
    u"Refraction",  // dtRefraction
    u"Parameters Preview",  // dtParametersPreview
    u"Quality",  // dtQuality
    u"DCT method",  // dtDCTMethod
    u"Smoothing factor",  // dtSmoothingFactor
    u"Gray scale",  // dtGrayScale
    u"Optimal Huffman",  // dtOptimalHuffman
    u"Original size",  // dtOriginalSize
    u"Compressed size",  // dtCompressedSize
    u"Advanced",  // dtAdvanced
    u"Progressive",  // dtProgressive
    u"Compression",  // dtCompression
    u"Image index",  // dtImageIndex
    u"Photometric",  // dtPhotometric
    u"Scanned document info",  // dtScannedDocumentInfo
    u"Name",  // dtName
    u"Description",  // dtDescription
    u"Page name",  // dtPageName
    u"Page number",  // dtPageNumber
    u"of",  // dtOf
    u"Horiz. Position (inch)",  // dtHorizPositionInch
    u"Vert. Position (inch)",  // dtVertPositionInch
    u"Colors",  // dtColors
    u"Transparent",  // dtTransparent
    u"Transparent color",  // dtTransparentColor
    u"Interlaced",  // dtInterlaced
    u"Background",  // dtBackground
    u"Horiz. Position",  // dtHorizPosition
    u"Vert. Position",  // dtVertPosition
    u"Delay time",  // dtDelayTime
    u"Filter",  // dtFilter
    u"Wave",  // dtWave
    u"Amplitude",  // dtAmplitude
    u"Wave length",  // dtWaveLength
    u"Phase",  // dtPhase
    u"Reflective",  // dtReflective
    u"User filter",  // dtUserFilter
    u"Morphing filters",  // dtMorphingFilters
    u"Window size",  // dtWindowSize
    u"Maximum",  // dtMaximum
    u"Minimum",  // dtMinimum
    u"Opening",  // dtOpening
    u"Closing",  // dtClosing
    u"Rotate",  // dtRotate
    u"Flip",  // dtFlip
    u"Horizontal",  // dtHorizontal
    u"Vertical",  // dtVertical
    u"Frequency domain image",  // dtFrequencyDomainImage
    u"Select the region to clean",  // dtSelectRegionToClean
    u"Clear",  // dtClear
    u"Reset",  // dtReset
    u"Animate",  // dtAnimate
    u"Load filter",  // dtLoadFilter
    u"Save filter",  // dtSaveFilter
    u"Bump map",  // dtBumpMap
    u"Print",  // dtPrint
    u"Margins",  // dtMargins
    u"inches",  // dtInches
    u"Right",  // dtRight
    u"Bottom",  // dtBottom
    u"Position",  // dtPosition
    u"Size",  // dtSize
    u"Normal",  // dtNormal
    u"Fit to page",  // dtFitToPage
    u"Stretch to page",  // dtStretchToPage
    u"Specified size",  // dtSpecifiedSize
    u"Gamma correction",  // dtGammaCorrection
    u"Value",  // dtValue2
    u"Print Setup",  // dtPrintSetup
    u"Left Margin",  // dtLeftMargin
    u"Top Margin",  // dtTopMargin
    u"Right Margin",  // dtRightMargin
    u"Bottom Margin",  // dtBottomMargin
    u"Location/size",  // dtLocationSize
    u"Top Left",  // dtTopLeft
    u"Top Center",  // dtTopCenter
    u"Top Right",  // dtTopRight
    u"Center Left",  // dtCenterLeft
    u"Center",  // dtCenter
    u"Center Right",  // dtCenterRight
    u"Bottom Left",  // dtBottomLeft
    u"Bottom Center",  // dtBottomCenter
    u"Bottom Right",  // dtBottomRight
    u"Close",  // dtClose
    u"Apply",  // dtApply
    u"Measure Units",  // dtMeasureUnits
    u"Units",  // dtUnits
    u"Rate",  // dtRate
    u"All graphics",  // dtAllGraphics
    u"Video for Windows",  // dtVideoForWindows
    u"File",  // dtFile
    u"Mem",  // dtMem
    u"Automatically updates your preview with the changes you have selected",  // dtLockPreviewHint
    u"Print All",  // dtPrintAll
    u"Print Selected",  // dtPrintSelected
    u"Common Graphic Files",  // dtCommonGraphicFiles
    u"All Files",  // dtAllFiles
    u"HSV",  // dtHSV
    u"HSL",  // dtHSL
    u"RGB",  // dtRGB
    u"FFT",  // dtFFT
    u"Sharpen",  // dtSharpen
    u"Channels",  // dtChannels
    u"pixel",  // dtPixel
    u"frames",  // dtFrames
    u"bit",  // dtBit
    u"byte",  // dtByte
    u"dpi",  // dtDpi
    u"KB",  // dtKB
    u"Fit",  // dtFit
};

// The same captions in each language as its speakers read them in a dialog; words a language
// shares with English (OK, RGB, a product name, often a unit) are written as they are.
const char16_t* const kItalian[IEWordCount] = {
    u"Anteprima",  // dtPreview
    u"Originale",  // dtOriginal
    u"Risultato",  // dtResult
    u"OK",  // dtOK
    u"Annulla",  // dtCancel
    u"Blocca anteprima",  // dtLockPreview
    u"Copia il risultato sull'originale",  // dtCopyResultToOriginal
    u"Contrasto",  // dtContrast
    u"Luminosità",  // dtBrightness
    u"Tonalità",  // dtHue
    u"Saturazione",  // dtSaturation
    u"Valore",  // dtValue
    u"Colore di base",  // dtBaseColor
    u"Nuovo colore",  // dtNewColor
    u"Luminanza",  // dtLuminosity
    u"Rosso",  // dtRed
    u"Verde",  // dtGreen
    u"Blu",  // dtBlue
    u"Valori del filtro",  // dtFilterValues
    u"Preimpostazioni",  // dtPresets
    u"Divisore",  // dtDivisor
    u"Carica",  // dtLoad
    u"Salva",  // dtSave
    u"Equalizzazione",  // dtEqualization
    u"Soglia",  // dtThreshold
    u"Equalizza",  // dtEqualize
    u"Istogramma",  // dtHistogram
    u"Grigio",  // dtGray
    u"Luce",  // dtLight
    u"Sinistra",  // dtLeft
    u"Alto",  // dtTop
    u"Larghezza",  // dtWidth
    u"Altezza",  // dtHeight
    u"Colore",  // dtColor
    u"Quantità dell'immagine originale",  // dtOriginalImageQuantity
    u"Lente",  // dtLens
    u"Rifrazione",  // dtRefraction
    u"Anteprima parametri",  // dtParametersPreview
    u"Qualità",  // dtQuality
    u"Metodo DCT",  // dtDCTMethod
    u"Fattore di smussamento",  // dtSmoothingFactor
    u"Scala di grigi",  // dtGrayScale
    u"Huffman ottimale",  // dtOptimalHuffman
    u"Dimensione originale",  // dtOriginalSize
    u"Dimensione compressa",  // dtCompressedSize
    u"Avanzate",  // dtAdvanced
    u"Progressivo",  // dtProgressive
    u"Compressione",  // dtCompression
    u"Indice immagine",  // dtImageIndex
    u"Fotometrico",  // dtPhotometric
    u"Informazioni sul documento acquisito",  // dtScannedDocumentInfo
    u"Nome",  // dtName
    u"Descrizione",  // dtDescription
    u"Nome pagina",  // dtPageName
    u"Numero pagina",  // dtPageNumber
    u"di",  // dtOf
    u"Posizione orizz. (pollici)",  // dtHorizPositionInch
    u"Posizione vert. (pollici)",  // dtVertPositionInch
    u"Colori",  // dtColors
    u"Trasparente",  // dtTransparent
    u"Colore trasparente",  // dtTransparentColor
    u"Interlacciato",  // dtInterlaced
    u"Sfondo",  // dtBackground
    u"Posizione orizz.",  // dtHorizPosition
    u"Posizione vert.",  // dtVertPosition
    u"Tempo di ritardo",  // dtDelayTime
    u"Filtro",  // dtFilter
    u"Onda",  // dtWave
    u"Ampiezza",  // dtAmplitude
    u"Lunghezza d'onda",  // dtWaveLength
    u"Fase",  // dtPhase
    u"Riflettente",  // dtReflective
    u"Filtro utente",  // dtUserFilter
    u"Filtri morfologici",  // dtMorphingFilters
    u"Dimensione finestra",  // dtWindowSize
    u"Massimo",  // dtMaximum
    u"Minimo",  // dtMinimum
    u"Apertura",  // dtOpening
    u"Chiusura",  // dtClosing
    u"Ruota",  // dtRotate
    u"Capovolgi",  // dtFlip
    u"Orizzontale",  // dtHorizontal
    u"Verticale",  // dtVertical
    u"Immagine nel dominio della frequenza",  // dtFrequencyDomainImage
    u"Seleziona la regione da pulire",  // dtSelectRegionToClean
    u"Cancella",  // dtClear
    u"Ripristina",  // dtReset
    u"Anima",  // dtAnimate
    u"Carica filtro",  // dtLoadFilter
    u"Salva filtro",  // dtSaveFilter
    u"Mappa di rilievo",  // dtBumpMap
    u"Stampa",  // dtPrint
    u"Margini",  // dtMargins
    u"pollici",  // dtInches
    u"Destra",  // dtRight
    u"Basso",  // dtBottom
    u"Posizione",  // dtPosition
    u"Dimensione",  // dtSize
    u"Normale",  // dtNormal
    u"Adatta alla pagina",  // dtFitToPage
    u"Estendi alla pagina",  // dtStretchToPage
    u"Dimensione specificata",  // dtSpecifiedSize
    u"Correzione gamma",  // dtGammaCorrection
    u"Valore",  // dtValue2
    u"Impostazioni di stampa",  // dtPrintSetup
    u"Margine sinistro",  // dtLeftMargin
    u"Margine superiore",  // dtTopMargin
    u"Margine destro",  // dtRightMargin
    u"Margine inferiore",  // dtBottomMargin
    u"Posizione/dimensione",  // dtLocationSize
    u"In alto a sinistra",  // dtTopLeft
    u"In alto al centro",  // dtTopCenter
    u"In alto a destra",  // dtTopRight
    u"Al centro a sinistra",  // dtCenterLeft
    u"Al centro",  // dtCenter
    u"Al centro a destra",  // dtCenterRight
    u"In basso a sinistra",  // dtBottomLeft
    u"In basso al centro",  // dtBottomCenter
    u"In basso a destra",  // dtBottomRight
    u"Chiudi",  // dtClose
    u"Applica",  // dtApply
    u"Unità di misura",  // dtMeasureUnits
    u"Unità",  // dtUnits
    u"Rapporto",  // dtRate
    u"Tutti i formati grafici",  // dtAllGraphics
    u"Video for Windows",  // dtVideoForWindows
    u"File",  // dtFile
    u"Memoria",  // dtMem
    u"Aggiorna automaticamente l'anteprima con le modifiche selezionate",  // dtLockPreviewHint
    u"Stampa tutto",  // dtPrintAll
    u"Stampa selezione",  // dtPrintSelected
    u"File grafici comuni",  // dtCommonGraphicFiles
    u"Tutti i file",  // dtAllFiles
    u"HSV",  // dtHSV
    u"HSL",  // dtHSL
    u"RGB",  // dtRGB
    u"FFT",  // dtFFT
    u"Nitidezza",  // dtSharpen
    u"Canali",  // dtChannels
    u"pixel",  // dtPixel
    u"fotogrammi",  // dtFrames
    u"bit",  // dtBit
    u"byte",  // dtByte
    u"dpi",  // dtDpi
    u"KB",  // dtKB
    u"Adatta",  // dtFit
};

const char16_t* const kGerman[IEWordCount] = {
    u"Vorschau",  // dtPreview
    u"Original",  // dtOriginal
    u"Ergebnis",  // dtResult
    u"OK",  // dtOK
    u"Abbrechen",  // dtCancel
    u"Vorschau sperren",  // dtLockPreview
    u"Ergebnis ins Original kopieren",  // dtCopyResultToOriginal
    u"Kontrast",  // dtContrast
    u"Helligkeit",  // dtBrightness
    u"Farbton",  // dtHue
    u"Sättigung",  // dtSaturation
    u"Wert",  // dtValue
    u"Grundfarbe",  // dtBaseColor
    u"Neue Farbe",  // dtNewColor
    u"Luminanz",  // dtLuminosity
    u"Rot",  // dtRed
    u"Grün",  // dtGreen
    u"Blau",  // dtBlue
    u"Filterwerte",  // dtFilterValues
    u"Vorgaben",  // dtPresets
    u"Teiler",  // dtDivisor
    u"Laden",  // dtLoad
    u"Speichern",  // dtSave
    u"Angleichung",  // dtEqualization
    u"Schwellenwert",  // dtThreshold
    u"Angleichen",  // dtEqualize
    u"Histogramm",  // dtHistogram
    u"Grau",  // dtGray
    u"Licht",  // dtLight
    u"Links",  // dtLeft
    u"Oben",  // dtTop
    u"Breite",  // dtWidth
    u"Höhe",  // dtHeight
    u"Farbe",  // dtColor
    u"Anteil des Originalbildes",  // dtOriginalImageQuantity
    u"Linse",  // dtLens
    u"Brechung",  // dtRefraction
    u"Parameter-Vorschau",  // dtParametersPreview
    u"Qualität",  // dtQuality
    u"DCT-Methode",  // dtDCTMethod
    u"Glättungsfaktor",  // dtSmoothingFactor
    u"Graustufen",  // dtGrayScale
    u"Optimales Huffman",  // dtOptimalHuffman
    u"Originalgröße",  // dtOriginalSize
    u"Komprimierte Größe",  // dtCompressedSize
    u"Erweitert",  // dtAdvanced
    u"Progressiv",  // dtProgressive
    u"Komprimierung",  // dtCompression
    u"Bildindex",  // dtImageIndex
    u"Photometrie",  // dtPhotometric
    u"Info zum gescannten Dokument",  // dtScannedDocumentInfo
    u"Name",  // dtName
    u"Beschreibung",  // dtDescription
    u"Seitenname",  // dtPageName
    u"Seitennummer",  // dtPageNumber
    u"von",  // dtOf
    u"Horizontale Position (Zoll)",  // dtHorizPositionInch
    u"Vertikale Position (Zoll)",  // dtVertPositionInch
    u"Farben",  // dtColors
    u"Transparent",  // dtTransparent
    u"Transparente Farbe",  // dtTransparentColor
    u"Zeilensprung",  // dtInterlaced
    u"Hintergrund",  // dtBackground
    u"Horizontale Position",  // dtHorizPosition
    u"Vertikale Position",  // dtVertPosition
    u"Verzögerung",  // dtDelayTime
    u"Filter",  // dtFilter
    u"Welle",  // dtWave
    u"Amplitude",  // dtAmplitude
    u"Wellenlänge",  // dtWaveLength
    u"Phase",  // dtPhase
    u"Reflektierend",  // dtReflective
    u"Benutzerfilter",  // dtUserFilter
    u"Morphologische Filter",  // dtMorphingFilters
    u"Fenstergröße",  // dtWindowSize
    u"Maximum",  // dtMaximum
    u"Minimum",  // dtMinimum
    u"Öffnung",  // dtOpening
    u"Schließung",  // dtClosing
    u"Drehen",  // dtRotate
    u"Spiegeln",  // dtFlip
    u"Horizontal",  // dtHorizontal
    u"Vertikal",  // dtVertical
    u"Bild im Frequenzbereich",  // dtFrequencyDomainImage
    u"Zu bereinigenden Bereich auswählen",  // dtSelectRegionToClean
    u"Löschen",  // dtClear
    u"Zurücksetzen",  // dtReset
    u"Animieren",  // dtAnimate
    u"Filter laden",  // dtLoadFilter
    u"Filter speichern",  // dtSaveFilter
    u"Bump-Map",  // dtBumpMap
    u"Drucken",  // dtPrint
    u"Ränder",  // dtMargins
    u"Zoll",  // dtInches
    u"Rechts",  // dtRight
    u"Unten",  // dtBottom
    u"Position",  // dtPosition
    u"Größe",  // dtSize
    u"Normal",  // dtNormal
    u"An Seite anpassen",  // dtFitToPage
    u"Auf Seite strecken",  // dtStretchToPage
    u"Angegebene Größe",  // dtSpecifiedSize
    u"Gammakorrektur",  // dtGammaCorrection
    u"Wert",  // dtValue2
    u"Druckeinrichtung",  // dtPrintSetup
    u"Linker Rand",  // dtLeftMargin
    u"Oberer Rand",  // dtTopMargin
    u"Rechter Rand",  // dtRightMargin
    u"Unterer Rand",  // dtBottomMargin
    u"Position/Größe",  // dtLocationSize
    u"Oben links",  // dtTopLeft
    u"Oben Mitte",  // dtTopCenter
    u"Oben rechts",  // dtTopRight
    u"Mitte links",  // dtCenterLeft
    u"Mitte",  // dtCenter
    u"Mitte rechts",  // dtCenterRight
    u"Unten links",  // dtBottomLeft
    u"Unten Mitte",  // dtBottomCenter
    u"Unten rechts",  // dtBottomRight
    u"Schließen",  // dtClose
    u"Anwenden",  // dtApply
    u"Maßeinheiten",  // dtMeasureUnits
    u"Einheiten",  // dtUnits
    u"Rate",  // dtRate
    u"Alle Grafiken",  // dtAllGraphics
    u"Video for Windows",  // dtVideoForWindows
    u"Datei",  // dtFile
    u"Speicher",  // dtMem
    u"Aktualisiert die Vorschau automatisch mit den gewählten Änderungen",  // dtLockPreviewHint
    u"Alles drucken",  // dtPrintAll
    u"Auswahl drucken",  // dtPrintSelected
    u"Gängige Grafikdateien",  // dtCommonGraphicFiles
    u"Alle Dateien",  // dtAllFiles
    u"HSV",  // dtHSV
    u"HSL",  // dtHSL
    u"RGB",  // dtRGB
    u"FFT",  // dtFFT
    u"Schärfen",  // dtSharpen
    u"Kanäle",  // dtChannels
    u"Pixel",  // dtPixel
    u"Bilder",  // dtFrames
    u"Bit",  // dtBit
    u"Byte",  // dtByte
    u"dpi",  // dtDpi
    u"KB",  // dtKB
    u"Einpassen",  // dtFit
};

const char16_t* const kSpanish[IEWordCount] = {
    u"Vista previa",  // dtPreview
    u"Original",  // dtOriginal
    u"Resultado",  // dtResult
    u"Aceptar",  // dtOK
    u"Cancelar",  // dtCancel
    u"Bloquear vista previa",  // dtLockPreview
    u"Copiar el resultado en el original",  // dtCopyResultToOriginal
    u"Contraste",  // dtContrast
    u"Brillo",  // dtBrightness
    u"Tono",  // dtHue
    u"Saturación",  // dtSaturation
    u"Valor",  // dtValue
    u"Color base",  // dtBaseColor
    u"Color nuevo",  // dtNewColor
    u"Luminosidad",  // dtLuminosity
    u"Rojo",  // dtRed
    u"Verde",  // dtGreen
    u"Azul",  // dtBlue
    u"Valores del filtro",  // dtFilterValues
    u"Ajustes predefinidos",  // dtPresets
    u"Divisor",  // dtDivisor
    u"Cargar",  // dtLoad
    u"Guardar",  // dtSave
    u"Ecualización",  // dtEqualization
    u"Umbral",  // dtThreshold
    u"Ecualizar",  // dtEqualize
    u"Histograma",  // dtHistogram
    u"Gris",  // dtGray
    u"Luz",  // dtLight
    u"Izquierda",  // dtLeft
    u"Arriba",  // dtTop
    u"Ancho",  // dtWidth
    u"Alto",  // dtHeight
    u"Color",  // dtColor
    u"Cantidad de imagen original",  // dtOriginalImageQuantity
    u"Lente",  // dtLens
    u"Refracción",  // dtRefraction
    u"Vista previa de parámetros",  // dtParametersPreview
    u"Calidad",  // dtQuality
    u"Método DCT",  // dtDCTMethod
    u"Factor de suavizado",  // dtSmoothingFactor
    u"Escala de grises",  // dtGrayScale
    u"Huffman óptimo",  // dtOptimalHuffman
    u"Tamaño original",  // dtOriginalSize
    u"Tamaño comprimido",  // dtCompressedSize
    u"Avanzado",  // dtAdvanced
    u"Progresivo",  // dtProgressive
    u"Compresión",  // dtCompression
    u"Índice de imagen",  // dtImageIndex
    u"Fotométrico",  // dtPhotometric
    u"Información del documento escaneado",  // dtScannedDocumentInfo
    u"Nombre",  // dtName
    u"Descripción",  // dtDescription
    u"Nombre de página",  // dtPageName
    u"Número de página",  // dtPageNumber
    u"de",  // dtOf
    u"Posición horiz. (pulgadas)",  // dtHorizPositionInch
    u"Posición vert. (pulgadas)",  // dtVertPositionInch
    u"Colores",  // dtColors
    u"Transparente",  // dtTransparent
    u"Color transparente",  // dtTransparentColor
    u"Entrelazado",  // dtInterlaced
    u"Fondo",  // dtBackground
    u"Posición horiz.",  // dtHorizPosition
    u"Posición vert.",  // dtVertPosition
    u"Tiempo de retardo",  // dtDelayTime
    u"Filtro",  // dtFilter
    u"Onda",  // dtWave
    u"Amplitud",  // dtAmplitude
    u"Longitud de onda",  // dtWaveLength
    u"Fase",  // dtPhase
    u"Reflectante",  // dtReflective
    u"Filtro de usuario",  // dtUserFilter
    u"Filtros morfológicos",  // dtMorphingFilters
    u"Tamaño de ventana",  // dtWindowSize
    u"Máximo",  // dtMaximum
    u"Mínimo",  // dtMinimum
    u"Apertura",  // dtOpening
    u"Cierre",  // dtClosing
    u"Girar",  // dtRotate
    u"Voltear",  // dtFlip
    u"Horizontal",  // dtHorizontal
    u"Vertical",  // dtVertical
    u"Imagen en el dominio de la frecuencia",  // dtFrequencyDomainImage
    u"Seleccione la región que desea limpiar",  // dtSelectRegionToClean
    u"Borrar",  // dtClear
    u"Restablecer",  // dtReset
    u"Animar",  // dtAnimate
    u"Cargar filtro",  // dtLoadFilter
    u"Guardar filtro",  // dtSaveFilter
    u"Mapa de relieve",  // dtBumpMap
    u"Imprimir",  // dtPrint
    u"Márgenes",  // dtMargins
    u"pulgadas",  // dtInches
    u"Derecha",  // dtRight
    u"Abajo",  // dtBottom
    u"Posición",  // dtPosition
    u"Tamaño",  // dtSize
    u"Normal",  // dtNormal
    u"Ajustar a la página",  // dtFitToPage
    u"Estirar a la página",  // dtStretchToPage
    u"Tamaño especificado",  // dtSpecifiedSize
    u"Corrección gamma",  // dtGammaCorrection
    u"Valor",  // dtValue2
    u"Configurar impresión",  // dtPrintSetup
    u"Margen izquierdo",  // dtLeftMargin
    u"Margen superior",  // dtTopMargin
    u"Margen derecho",  // dtRightMargin
    u"Margen inferior",  // dtBottomMargin
    u"Ubicación/tamaño",  // dtLocationSize
    u"Arriba a la izquierda",  // dtTopLeft
    u"Arriba en el centro",  // dtTopCenter
    u"Arriba a la derecha",  // dtTopRight
    u"Centro a la izquierda",  // dtCenterLeft
    u"Centro",  // dtCenter
    u"Centro a la derecha",  // dtCenterRight
    u"Abajo a la izquierda",  // dtBottomLeft
    u"Abajo en el centro",  // dtBottomCenter
    u"Abajo a la derecha",  // dtBottomRight
    u"Cerrar",  // dtClose
    u"Aplicar",  // dtApply
    u"Unidades de medida",  // dtMeasureUnits
    u"Unidades",  // dtUnits
    u"Proporción",  // dtRate
    u"Todos los gráficos",  // dtAllGraphics
    u"Video for Windows",  // dtVideoForWindows
    u"Archivo",  // dtFile
    u"Memoria",  // dtMem
    u"Actualiza automáticamente la vista previa con los cambios seleccionados",  // dtLockPreviewHint
    u"Imprimir todo",  // dtPrintAll
    u"Imprimir selección",  // dtPrintSelected
    u"Archivos gráficos comunes",  // dtCommonGraphicFiles
    u"Todos los archivos",  // dtAllFiles
    u"HSV",  // dtHSV
    u"HSL",  // dtHSL
    u"RGB",  // dtRGB
    u"FFT",  // dtFFT
    u"Enfocar",  // dtSharpen
    u"Canales",  // dtChannels
    u"píxel",  // dtPixel
    u"fotogramas",  // dtFrames
    u"bit",  // dtBit
    u"byte",  // dtByte
    u"ppp",  // dtDpi
    u"KB",  // dtKB
    u"Ajustar",  // dtFit
};

const char16_t* const kFrench[IEWordCount] = {
    u"Aperçu",  // dtPreview
    u"Original",  // dtOriginal
    u"Résultat",  // dtResult
    u"OK",  // dtOK
    u"Annuler",  // dtCancel
    u"Verrouiller l'aperçu",  // dtLockPreview
    u"Copier le résultat vers l'original",  // dtCopyResultToOriginal
    u"Contraste",  // dtContrast
    u"Luminosité",  // dtBrightness
    u"Teinte",  // dtHue
    u"Saturation",  // dtSaturation
    u"Valeur",  // dtValue
    u"Couleur de base",  // dtBaseColor
    u"Nouvelle couleur",  // dtNewColor
    u"Luminance",  // dtLuminosity
    u"Rouge",  // dtRed
    u"Vert",  // dtGreen
    u"Bleu",  // dtBlue
    u"Valeurs du filtre",  // dtFilterValues
    u"Préréglages",  // dtPresets
    u"Diviseur",  // dtDivisor
    u"Charger",  // dtLoad
    u"Enregistrer",  // dtSave
    u"Égalisation",  // dtEqualization
    u"Seuil",  // dtThreshold
    u"Égaliser",  // dtEqualize
    u"Histogramme",  // dtHistogram
    u"Gris",  // dtGray
    u"Lumière",  // dtLight
    u"Gauche",  // dtLeft
    u"Haut",  // dtTop
    u"Largeur",  // dtWidth
    u"Hauteur",  // dtHeight
    u"Couleur",  // dtColor
    u"Proportion de l'image d'origine",  // dtOriginalImageQuantity
    u"Lentille",  // dtLens
    u"Réfraction",  // dtRefraction
    u"Aperçu des paramètres",  // dtParametersPreview
    u"Qualité",  // dtQuality
    u"Méthode DCT",  // dtDCTMethod
    u"Facteur de lissage",  // dtSmoothingFactor
    u"Niveaux de gris",  // dtGrayScale
    u"Huffman optimal",  // dtOptimalHuffman
    u"Taille d'origine",  // dtOriginalSize
    u"Taille compressée",  // dtCompressedSize
    u"Avancé",  // dtAdvanced
    u"Progressif",  // dtProgressive
    u"Compression",  // dtCompression
    u"Index de l'image",  // dtImageIndex
    u"Photométrique",  // dtPhotometric
    u"Infos du document numérisé",  // dtScannedDocumentInfo
    u"Nom",  // dtName
    u"Description",  // dtDescription
    u"Nom de la page",  // dtPageName
    u"Numéro de page",  // dtPageNumber
    u"sur",  // dtOf
    u"Position horiz. (pouces)",  // dtHorizPositionInch
    u"Position vert. (pouces)",  // dtVertPositionInch
    u"Couleurs",  // dtColors
    u"Transparent",  // dtTransparent
    u"Couleur transparente",  // dtTransparentColor
    u"Entrelacé",  // dtInterlaced
    u"Arrière-plan",  // dtBackground
    u"Position horiz.",  // dtHorizPosition
    u"Position vert.",  // dtVertPosition
    u"Délai",  // dtDelayTime
    u"Filtre",  // dtFilter
    u"Onde",  // dtWave
    u"Amplitude",  // dtAmplitude
    u"Longueur d'onde",  // dtWaveLength
    u"Phase",  // dtPhase
    u"Réfléchissant",  // dtReflective
    u"Filtre utilisateur",  // dtUserFilter
    u"Filtres morphologiques",  // dtMorphingFilters
    u"Taille de la fenêtre",  // dtWindowSize
    u"Maximum",  // dtMaximum
    u"Minimum",  // dtMinimum
    u"Ouverture",  // dtOpening
    u"Fermeture",  // dtClosing
    u"Faire pivoter",  // dtRotate
    u"Retourner",  // dtFlip
    u"Horizontal",  // dtHorizontal
    u"Vertical",  // dtVertical
    u"Image dans le domaine fréquentiel",  // dtFrequencyDomainImage
    u"Sélectionnez la zone à nettoyer",  // dtSelectRegionToClean
    u"Effacer",  // dtClear
    u"Réinitialiser",  // dtReset
    u"Animer",  // dtAnimate
    u"Charger un filtre",  // dtLoadFilter
    u"Enregistrer le filtre",  // dtSaveFilter
    u"Placage de relief",  // dtBumpMap
    u"Imprimer",  // dtPrint
    u"Marges",  // dtMargins
    u"pouces",  // dtInches
    u"Droite",  // dtRight
    u"Bas",  // dtBottom
    u"Position",  // dtPosition
    u"Taille",  // dtSize
    u"Normal",  // dtNormal
    u"Ajuster à la page",  // dtFitToPage
    u"Étirer sur la page",  // dtStretchToPage
    u"Taille spécifiée",  // dtSpecifiedSize
    u"Correction gamma",  // dtGammaCorrection
    u"Valeur",  // dtValue2
    u"Configuration de l'impression",  // dtPrintSetup
    u"Marge gauche",  // dtLeftMargin
    u"Marge haute",  // dtTopMargin
    u"Marge droite",  // dtRightMargin
    u"Marge basse",  // dtBottomMargin
    u"Emplacement/taille",  // dtLocationSize
    u"En haut à gauche",  // dtTopLeft
    u"En haut au centre",  // dtTopCenter
    u"En haut à droite",  // dtTopRight
    u"Au centre à gauche",  // dtCenterLeft
    u"Centre",  // dtCenter
    u"Au centre à droite",  // dtCenterRight
    u"En bas à gauche",  // dtBottomLeft
    u"En bas au centre",  // dtBottomCenter
    u"En bas à droite",  // dtBottomRight
    u"Fermer",  // dtClose
    u"Appliquer",  // dtApply
    u"Unités de mesure",  // dtMeasureUnits
    u"Unités",  // dtUnits
    u"Taux",  // dtRate
    u"Tous les graphiques",  // dtAllGraphics
    u"Video for Windows",  // dtVideoForWindows
    u"Fichier",  // dtFile
    u"Mémoire",  // dtMem
    u"Met à jour automatiquement l'aperçu avec les modifications sélectionnées",  // dtLockPreviewHint
    u"Tout imprimer",  // dtPrintAll
    u"Imprimer la sélection",  // dtPrintSelected
    u"Fichiers graphiques courants",  // dtCommonGraphicFiles
    u"Tous les fichiers",  // dtAllFiles
    u"TSV",  // dtHSV
    u"TSL",  // dtHSL
    u"RVB",  // dtRGB
    u"FFT",  // dtFFT
    u"Netteté",  // dtSharpen
    u"Canaux",  // dtChannels
    u"pixel",  // dtPixel
    u"images",  // dtFrames
    u"bit",  // dtBit
    u"octet",  // dtByte
    u"ppp",  // dtDpi
    u"Ko",  // dtKB
    u"Ajuster",  // dtFit
};

const char16_t* const kPortuguese[IEWordCount] = {
    u"Visualização",  // dtPreview
    u"Original",  // dtOriginal
    u"Resultado",  // dtResult
    u"OK",  // dtOK
    u"Cancelar",  // dtCancel
    u"Bloquear visualização",  // dtLockPreview
    u"Copiar o resultado para o original",  // dtCopyResultToOriginal
    u"Contraste",  // dtContrast
    u"Brilho",  // dtBrightness
    u"Matiz",  // dtHue
    u"Saturação",  // dtSaturation
    u"Valor",  // dtValue
    u"Cor base",  // dtBaseColor
    u"Nova cor",  // dtNewColor
    u"Luminosidade",  // dtLuminosity
    u"Vermelho",  // dtRed
    u"Verde",  // dtGreen
    u"Azul",  // dtBlue
    u"Valores do filtro",  // dtFilterValues
    u"Predefinições",  // dtPresets
    u"Divisor",  // dtDivisor
    u"Carregar",  // dtLoad
    u"Salvar",  // dtSave
    u"Equalização",  // dtEqualization
    u"Limiar",  // dtThreshold
    u"Equalizar",  // dtEqualize
    u"Histograma",  // dtHistogram
    u"Cinza",  // dtGray
    u"Luz",  // dtLight
    u"Esquerda",  // dtLeft
    u"Superior",  // dtTop
    u"Largura",  // dtWidth
    u"Altura",  // dtHeight
    u"Cor",  // dtColor
    u"Quantidade da imagem original",  // dtOriginalImageQuantity
    u"Lente",  // dtLens
    u"Refração",  // dtRefraction
    u"Visualização dos parâmetros",  // dtParametersPreview
    u"Qualidade",  // dtQuality
    u"Método DCT",  // dtDCTMethod
    u"Fator de suavização",  // dtSmoothingFactor
    u"Escala de cinza",  // dtGrayScale
    u"Huffman otimizado",  // dtOptimalHuffman
    u"Tamanho original",  // dtOriginalSize
    u"Tamanho comprimido",  // dtCompressedSize
    u"Avançado",  // dtAdvanced
    u"Progressivo",  // dtProgressive
    u"Compressão",  // dtCompression
    u"Índice da imagem",  // dtImageIndex
    u"Fotométrico",  // dtPhotometric
    u"Informações do documento digitalizado",  // dtScannedDocumentInfo
    u"Nome",  // dtName
    u"Descrição",  // dtDescription
    u"Nome da página",  // dtPageName
    u"Número da página",  // dtPageNumber
    u"de",  // dtOf
    u"Posição horiz. (polegadas)",  // dtHorizPositionInch
    u"Posição vert. (polegadas)",  // dtVertPositionInch
    u"Cores",  // dtColors
    u"Transparente",  // dtTransparent
    u"Cor transparente",  // dtTransparentColor
    u"Entrelaçado",  // dtInterlaced
    u"Fundo",  // dtBackground
    u"Posição horiz.",  // dtHorizPosition
    u"Posição vert.",  // dtVertPosition
    u"Tempo de atraso",  // dtDelayTime
    u"Filtro",  // dtFilter
    u"Onda",  // dtWave
    u"Amplitude",  // dtAmplitude
    u"Comprimento de onda",  // dtWaveLength
    u"Fase",  // dtPhase
    u"Reflexivo",  // dtReflective
    u"Filtro do usuário",  // dtUserFilter
    u"Filtros morfológicos",  // dtMorphingFilters
    u"Tamanho da janela",  // dtWindowSize
    u"Máximo",  // dtMaximum
    u"Mínimo",  // dtMinimum
    u"Abertura",  // dtOpening
    u"Fechamento",  // dtClosing
    u"Girar",  // dtRotate
    u"Inverter",  // dtFlip
    u"Horizontal",  // dtHorizontal
    u"Vertical",  // dtVertical
    u"Imagem no domínio da frequência",  // dtFrequencyDomainImage
    u"Selecione a região a limpar",  // dtSelectRegionToClean
    u"Limpar",  // dtClear
    u"Redefinir",  // dtReset
    u"Animar",  // dtAnimate
    u"Carregar filtro",  // dtLoadFilter
    u"Salvar filtro",  // dtSaveFilter
    u"Mapa de relevo",  // dtBumpMap
    u"Imprimir",  // dtPrint
    u"Margens",  // dtMargins
    u"polegadas",  // dtInches
    u"Direita",  // dtRight
    u"Inferior",  // dtBottom
    u"Posição",  // dtPosition
    u"Tamanho",  // dtSize
    u"Normal",  // dtNormal
    u"Ajustar à página",  // dtFitToPage
    u"Esticar até a página",  // dtStretchToPage
    u"Tamanho especificado",  // dtSpecifiedSize
    u"Correção de gama",  // dtGammaCorrection
    u"Valor",  // dtValue2
    u"Configurar impressão",  // dtPrintSetup
    u"Margem esquerda",  // dtLeftMargin
    u"Margem superior",  // dtTopMargin
    u"Margem direita",  // dtRightMargin
    u"Margem inferior",  // dtBottomMargin
    u"Local/tamanho",  // dtLocationSize
    u"Superior esquerdo",  // dtTopLeft
    u"Superior central",  // dtTopCenter
    u"Superior direito",  // dtTopRight
    u"Centro esquerdo",  // dtCenterLeft
    u"Centro",  // dtCenter
    u"Centro direito",  // dtCenterRight
    u"Inferior esquerdo",  // dtBottomLeft
    u"Inferior central",  // dtBottomCenter
    u"Inferior direito",  // dtBottomRight
    u"Fechar",  // dtClose
    u"Aplicar",  // dtApply
    u"Unidades de medida",  // dtMeasureUnits
    u"Unidades",  // dtUnits
    u"Taxa",  // dtRate
    u"Todos os gráficos",  // dtAllGraphics
    u"Video for Windows",  // dtVideoForWindows
    u"Arquivo",  // dtFile
    u"Memória",  // dtMem
    u"Atualiza automaticamente a visualização com as alterações selecionadas",  // dtLockPreviewHint
    u"Imprimir tudo",  // dtPrintAll
    u"Imprimir seleção",  // dtPrintSelected
    u"Arquivos gráficos comuns",  // dtCommonGraphicFiles
    u"Todos os arquivos",  // dtAllFiles
    u"HSV",  // dtHSV
    u"HSL",  // dtHSL
    u"RGB",  // dtRGB
    u"FFT",  // dtFFT
    u"Nitidez",  // dtSharpen
    u"Canais",  // dtChannels
    u"pixel",  // dtPixel
    u"quadros",  // dtFrames
    u"bit",  // dtBit
    u"byte",  // dtByte
    u"dpi",  // dtDpi
    u"KB",  // dtKB
    u"Ajustar",  // dtFit
};

const char16_t* const kGreek[IEWordCount] = {
    u"Προεπισκόπηση",  // dtPreview
    u"Πρωτότυπο",  // dtOriginal
    u"Αποτέλεσμα",  // dtResult
    u"OK",  // dtOK
    u"Άκυρο",  // dtCancel
    u"Κλείδωμα προεπισκόπησης",  // dtLockPreview
    u"Αντιγραφή αποτελέσματος στο πρωτότυπο",  // dtCopyResultToOriginal
    u"Αντίθεση",  // dtContrast
    u"Φωτεινότητα",  // dtBrightness
    u"Απόχρωση",  // dtHue
    u"Κορεσμός",  // dtSaturation
    u"Τιμή",  // dtValue
    u"Βασικό χρώμα",  // dtBaseColor
    u"Νέο χρώμα",  // dtNewColor
    u"Φωταύγεια",  // dtLuminosity
    u"Κόκκινο",  // dtRed
    u"Πράσινο",  // dtGreen
    u"Μπλε",  // dtBlue
    u"Τιμές φίλτρου",  // dtFilterValues
    u"Προκαθορισμένες ρυθμίσεις",  // dtPresets
    u"Διαιρέτης",  // dtDivisor
    u"Φόρτωση",  // dtLoad
    u"Αποθήκευση",  // dtSave
    u"Εξισορρόπηση",  // dtEqualization
    u"Κατώφλι",  // dtThreshold
    u"Εξίσωση",  // dtEqualize
    u"Ιστόγραμμα",  // dtHistogram
    u"Γκρι",  // dtGray
    u"Φως",  // dtLight
    u"Αριστερά",  // dtLeft
    u"Πάνω",  // dtTop
    u"Πλάτος",  // dtWidth
    u"Ύψος",  // dtHeight
    u"Χρώμα",  // dtColor
    u"Ποσότητα αρχικής εικόνας",  // dtOriginalImageQuantity
    u"Φακός",  // dtLens
    u"Διάθλαση",  // dtRefraction
    u"Προεπισκόπηση παραμέτρων",  // dtParametersPreview
    u"Ποιότητα",  // dtQuality
    u"Μέθοδος DCT",  // dtDCTMethod
    u"Συντελεστής εξομάλυνσης",  // dtSmoothingFactor
    u"Κλίμακα του γκρι",  // dtGrayScale
    u"Βέλτιστο Huffman",  // dtOptimalHuffman
    u"Αρχικό μέγεθος",  // dtOriginalSize
    u"Συμπιεσμένο μέγεθος",  // dtCompressedSize
    u"Για προχωρημένους",  // dtAdvanced
    u"Προοδευτική",  // dtProgressive
    u"Συμπίεση",  // dtCompression
    u"Δείκτης εικόνας",  // dtImageIndex
    u"Φωτομετρικό",  // dtPhotometric
    u"Πληροφορίες σαρωμένου εγγράφου",  // dtScannedDocumentInfo
    u"Όνομα",  // dtName
    u"Περιγραφή",  // dtDescription
    u"Όνομα σελίδας",  // dtPageName
    u"Αριθμός σελίδας",  // dtPageNumber
    u"από",  // dtOf
    u"Οριζ. θέση (ίντσες)",  // dtHorizPositionInch
    u"Κατακ. θέση (ίντσες)",  // dtVertPositionInch
    u"Χρώματα",  // dtColors
    u"Διαφανές",  // dtTransparent
    u"Διαφανές χρώμα",  // dtTransparentColor
    u"Πεπλεγμένο",  // dtInterlaced
    u"Φόντο",  // dtBackground
    u"Οριζ. θέση",  // dtHorizPosition
    u"Κατακ. θέση",  // dtVertPosition
    u"Χρόνος καθυστέρησης",  // dtDelayTime
    u"Φίλτρο",  // dtFilter
    u"Κύμα",  // dtWave
    u"Πλάτος κύματος",  // dtAmplitude
    u"Μήκος κύματος",  // dtWaveLength
    u"Φάση",  // dtPhase
    u"Ανακλαστικό",  // dtReflective
    u"Φίλτρο χρήστη",  // dtUserFilter
    u"Μορφολογικά φίλτρα",  // dtMorphingFilters
    u"Μέγεθος παραθύρου",  // dtWindowSize
    u"Μέγιστο",  // dtMaximum
    u"Ελάχιστο",  // dtMinimum
    u"Άνοιγμα",  // dtOpening
    u"Κλείσιμο",  // dtClosing
    u"Περιστροφή",  // dtRotate
    u"Αναστροφή",  // dtFlip
    u"Οριζόντια",  // dtHorizontal
    u"Κατακόρυφα",  // dtVertical
    u"Εικόνα στο πεδίο συχνοτήτων",  // dtFrequencyDomainImage
    u"Επιλέξτε την περιοχή προς καθαρισμό",  // dtSelectRegionToClean
    u"Καθαρισμός",  // dtClear
    u"Επαναφορά",  // dtReset
    u"Κίνηση",  // dtAnimate
    u"Φόρτωση φίλτρου",  // dtLoadFilter
    u"Αποθήκευση φίλτρου",  // dtSaveFilter
    u"Χάρτης ανάγλυφου",  // dtBumpMap
    u"Εκτύπωση",  // dtPrint
    u"Περιθώρια",  // dtMargins
    u"ίντσες",  // dtInches
    u"Δεξιά",  // dtRight
    u"Κάτω",  // dtBottom
    u"Θέση",  // dtPosition
    u"Μέγεθος",  // dtSize
    u"Κανονικό",  // dtNormal
    u"Προσαρμογή στη σελίδα",  // dtFitToPage
    u"Επέκταση στη σελίδα",  // dtStretchToPage
    u"Καθορισμένο μέγεθος",  // dtSpecifiedSize
    u"Διόρθωση γάμμα",  // dtGammaCorrection
    u"Τιμή",  // dtValue2
    u"Ρύθμιση εκτύπωσης",  // dtPrintSetup
    u"Αριστερό περιθώριο",  // dtLeftMargin
    u"Πάνω περιθώριο",  // dtTopMargin
    u"Δεξί περιθώριο",  // dtRightMargin
    u"Κάτω περιθώριο",  // dtBottomMargin
    u"Θέση/μέγεθος",  // dtLocationSize
    u"Πάνω αριστερά",  // dtTopLeft
    u"Πάνω στο κέντρο",  // dtTopCenter
    u"Πάνω δεξιά",  // dtTopRight
    u"Κέντρο αριστερά",  // dtCenterLeft
    u"Κέντρο",  // dtCenter
    u"Κέντρο δεξιά",  // dtCenterRight
    u"Κάτω αριστερά",  // dtBottomLeft
    u"Κάτω στο κέντρο",  // dtBottomCenter
    u"Κάτω δεξιά",  // dtBottomRight
    u"Κλείσιμο",  // dtClose
    u"Εφαρμογή",  // dtApply
    u"Μονάδες μέτρησης",  // dtMeasureUnits
    u"Μονάδες",  // dtUnits
    u"Ρυθμός",  // dtRate
    u"Όλα τα γραφικά",  // dtAllGraphics
    u"Video for Windows",  // dtVideoForWindows
    u"Αρχείο",  // dtFile
    u"Μνήμη",  // dtMem
    u"Ενημερώνει αυτόματα την προεπισκόπηση με τις αλλαγές που επιλέξατε",  // dtLockPreviewHint
    u"Εκτύπωση όλων",  // dtPrintAll
    u"Εκτύπωση επιλεγμένων",  // dtPrintSelected
    u"Κοινά αρχεία γραφικών",  // dtCommonGraphicFiles
    u"Όλα τα αρχεία",  // dtAllFiles
    u"HSV",  // dtHSV
    u"HSL",  // dtHSL
    u"RGB",  // dtRGB
    u"FFT",  // dtFFT
    u"Όξυνση",  // dtSharpen
    u"Κανάλια",  // dtChannels
    u"εικονοστοιχεία",  // dtPixel
    u"καρέ",  // dtFrames
    u"bit",  // dtBit
    u"byte",  // dtByte
    u"dpi",  // dtDpi
    u"KB",  // dtKB
    u"Προσαρμογή",  // dtFit
};

const char16_t* const kRussian[IEWordCount] = {
    u"Предпросмотр",  // dtPreview
    u"Оригинал",  // dtOriginal
    u"Результат",  // dtResult
    u"OK",  // dtOK
    u"Отмена",  // dtCancel
    u"Зафиксировать просмотр",  // dtLockPreview
    u"Копировать результат в оригинал",  // dtCopyResultToOriginal
    u"Контраст",  // dtContrast
    u"Яркость",  // dtBrightness
    u"Оттенок",  // dtHue
    u"Насыщенность",  // dtSaturation
    u"Значение",  // dtValue
    u"Основной цвет",  // dtBaseColor
    u"Новый цвет",  // dtNewColor
    u"Светимость",  // dtLuminosity
    u"Красный",  // dtRed
    u"Зелёный",  // dtGreen
    u"Синий",  // dtBlue
    u"Значения фильтра",  // dtFilterValues
    u"Наборы настроек",  // dtPresets
    u"Делитель",  // dtDivisor
    u"Загрузить",  // dtLoad
    u"Сохранить",  // dtSave
    u"Выравнивание",  // dtEqualization
    u"Порог",  // dtThreshold
    u"Выровнять",  // dtEqualize
    u"Гистограмма",  // dtHistogram
    u"Серый",  // dtGray
    u"Свет",  // dtLight
    u"Слева",  // dtLeft
    u"Сверху",  // dtTop
    u"Ширина",  // dtWidth
    u"Высота",  // dtHeight
    u"Цвет",  // dtColor
    u"Доля исходного изображения",  // dtOriginalImageQuantity
    u"Линза",  // dtLens
    u"Преломление",  // dtRefraction
    u"Просмотр параметров",  // dtParametersPreview
    u"Качество",  // dtQuality
    u"Метод DCT",  // dtDCTMethod
    u"Коэффициент сглаживания",  // dtSmoothingFactor
    u"Оттенки серого",  // dtGrayScale
    u"Оптимальный Хаффман",  // dtOptimalHuffman
    u"Исходный размер",  // dtOriginalSize
    u"Размер после сжатия",  // dtCompressedSize
    u"Дополнительно",  // dtAdvanced
    u"Прогрессивный",  // dtProgressive
    u"Сжатие",  // dtCompression
    u"Номер изображения",  // dtImageIndex
    u"Фотометрия",  // dtPhotometric
    u"Сведения о сканированном документе",  // dtScannedDocumentInfo
    u"Имя",  // dtName
    u"Описание",  // dtDescription
    u"Имя страницы",  // dtPageName
    u"Номер страницы",  // dtPageNumber
    u"из",  // dtOf
    u"Гориз. положение (дюймы)",  // dtHorizPositionInch
    u"Верт. положение (дюймы)",  // dtVertPositionInch
    u"Цвета",  // dtColors
    u"Прозрачный",  // dtTransparent
    u"Прозрачный цвет",  // dtTransparentColor
    u"Чересстрочный",  // dtInterlaced
    u"Фон",  // dtBackground
    u"Гориз. положение",  // dtHorizPosition
    u"Верт. положение",  // dtVertPosition
    u"Задержка",  // dtDelayTime
    u"Фильтр",  // dtFilter
    u"Волна",  // dtWave
    u"Амплитуда",  // dtAmplitude
    u"Длина волны",  // dtWaveLength
    u"Фаза",  // dtPhase
    u"Отражающий",  // dtReflective
    u"Пользовательский фильтр",  // dtUserFilter
    u"Морфологические фильтры",  // dtMorphingFilters
    u"Размер окна",  // dtWindowSize
    u"Максимум",  // dtMaximum
    u"Минимум",  // dtMinimum
    u"Размыкание",  // dtOpening
    u"Замыкание",  // dtClosing
    u"Повернуть",  // dtRotate
    u"Отразить",  // dtFlip
    u"По горизонтали",  // dtHorizontal
    u"По вертикали",  // dtVertical
    u"Изображение в частотной области",  // dtFrequencyDomainImage
    u"Выберите область для очистки",  // dtSelectRegionToClean
    u"Очистить",  // dtClear
    u"Сбросить",  // dtReset
    u"Анимировать",  // dtAnimate
    u"Загрузить фильтр",  // dtLoadFilter
    u"Сохранить фильтр",  // dtSaveFilter
    u"Карта рельефа",  // dtBumpMap
    u"Печать",  // dtPrint
    u"Поля",  // dtMargins
    u"дюймы",  // dtInches
    u"Справа",  // dtRight
    u"Снизу",  // dtBottom
    u"Положение",  // dtPosition
    u"Размер",  // dtSize
    u"Обычный",  // dtNormal
    u"По размеру страницы",  // dtFitToPage
    u"Растянуть на страницу",  // dtStretchToPage
    u"Заданный размер",  // dtSpecifiedSize
    u"Гамма-коррекция",  // dtGammaCorrection
    u"Значение",  // dtValue2
    u"Параметры печати",  // dtPrintSetup
    u"Левое поле",  // dtLeftMargin
    u"Верхнее поле",  // dtTopMargin
    u"Правое поле",  // dtRightMargin
    u"Нижнее поле",  // dtBottomMargin
    u"Положение/размер",  // dtLocationSize
    u"Вверху слева",  // dtTopLeft
    u"Вверху по центру",  // dtTopCenter
    u"Вверху справа",  // dtTopRight
    u"По центру слева",  // dtCenterLeft
    u"По центру",  // dtCenter
    u"По центру справа",  // dtCenterRight
    u"Внизу слева",  // dtBottomLeft
    u"Внизу по центру",  // dtBottomCenter
    u"Внизу справа",  // dtBottomRight
    u"Закрыть",  // dtClose
    u"Применить",  // dtApply
    u"Единицы измерения",  // dtMeasureUnits
    u"Единицы",  // dtUnits
    u"Коэффициент",  // dtRate
    u"Вся графика",  // dtAllGraphics
    u"Video for Windows",  // dtVideoForWindows
    u"Файл",  // dtFile
    u"Память",  // dtMem
    u"Автоматически обновляет просмотр с учётом выбранных изменений",  // dtLockPreviewHint
    u"Печатать всё",  // dtPrintAll
    u"Печатать выделенное",  // dtPrintSelected
    u"Распространённые графические файлы",  // dtCommonGraphicFiles
    u"Все файлы",  // dtAllFiles
    u"HSV",  // dtHSV
    u"HSL",  // dtHSL
    u"RGB",  // dtRGB
    u"FFT",  // dtFFT
    u"Резкость",  // dtSharpen
    u"Каналы",  // dtChannels
    u"пиксель",  // dtPixel
    u"кадры",  // dtFrames
    u"бит",  // dtBit
    u"байт",  // dtByte
    u"dpi",  // dtDpi
    u"КБ",  // dtKB
    u"Вписать",  // dtFit
};

const char16_t* const kDutch[IEWordCount] = {
    u"Voorbeeld",  // dtPreview
    u"Origineel",  // dtOriginal
    u"Resultaat",  // dtResult
    u"OK",  // dtOK
    u"Annuleren",  // dtCancel
    u"Voorbeeld vergrendelen",  // dtLockPreview
    u"Resultaat naar origineel kopiëren",  // dtCopyResultToOriginal
    u"Contrast",  // dtContrast
    u"Helderheid",  // dtBrightness
    u"Tint",  // dtHue
    u"Verzadiging",  // dtSaturation
    u"Waarde",  // dtValue
    u"Basiskleur",  // dtBaseColor
    u"Nieuwe kleur",  // dtNewColor
    u"Lichtsterkte",  // dtLuminosity
    u"Rood",  // dtRed
    u"Groen",  // dtGreen
    u"Blauw",  // dtBlue
    u"Filterwaarden",  // dtFilterValues
    u"Voorinstellingen",  // dtPresets
    u"Deler",  // dtDivisor
    u"Laden",  // dtLoad
    u"Opslaan",  // dtSave
    u"Egalisatie",  // dtEqualization
    u"Drempelwaarde",  // dtThreshold
    u"Egaliseren",  // dtEqualize
    u"Histogram",  // dtHistogram
    u"Grijs",  // dtGray
    u"Licht",  // dtLight
    u"Links",  // dtLeft
    u"Boven",  // dtTop
    u"Breedte",  // dtWidth
    u"Hoogte",  // dtHeight
    u"Kleur",  // dtColor
    u"Hoeveelheid originele afbeelding",  // dtOriginalImageQuantity
    u"Lens",  // dtLens
    u"Breking",  // dtRefraction
    u"Parameters Voorbeeld",  // dtParametersPreview
    u"Kwaliteit",  // dtQuality
    u"DCT-methode",  // dtDCTMethod
    u"Afvlakfactor",  // dtSmoothingFactor
    u"Grijswaarden",  // dtGrayScale
    u"Optimale Huffman",  // dtOptimalHuffman
    u"Oorspronkelijke grootte",  // dtOriginalSize
    u"Gecomprimeerde grootte",  // dtCompressedSize
    u"Geavanceerd",  // dtAdvanced
    u"Progressief",  // dtProgressive
    u"Compressie",  // dtCompression
    u"Afbeeldingsindex",  // dtImageIndex
    u"Fotometrisch",  // dtPhotometric
    u"Info gescand document",  // dtScannedDocumentInfo
    u"Naam",  // dtName
    u"Beschrijving",  // dtDescription
    u"Paginanaam",  // dtPageName
    u"Paginanummer",  // dtPageNumber
    u"van",  // dtOf
    u"Horiz. positie (inch)",  // dtHorizPositionInch
    u"Vert. positie (inch)",  // dtVertPositionInch
    u"Kleuren",  // dtColors
    u"Transparant",  // dtTransparent
    u"Transparante kleur",  // dtTransparentColor
    u"Geïnterlinieerd",  // dtInterlaced
    u"Achtergrond",  // dtBackground
    u"Horiz. positie",  // dtHorizPosition
    u"Vert. positie",  // dtVertPosition
    u"Vertraging",  // dtDelayTime
    u"Filter",  // dtFilter
    u"Golf",  // dtWave
    u"Amplitude",  // dtAmplitude
    u"Golflengte",  // dtWaveLength
    u"Fase",  // dtPhase
    u"Reflecterend",  // dtReflective
    u"Gebruikersfilter",  // dtUserFilter
    u"Morfologische filters",  // dtMorphingFilters
    u"Venstergrootte",  // dtWindowSize
    u"Maximum",  // dtMaximum
    u"Minimum",  // dtMinimum
    u"Opening",  // dtOpening
    u"Sluiting",  // dtClosing
    u"Draaien",  // dtRotate
    u"Spiegelen",  // dtFlip
    u"Horizontaal",  // dtHorizontal
    u"Verticaal",  // dtVertical
    u"Afbeelding in frequentiedomein",  // dtFrequencyDomainImage
    u"Selecteer het gebied dat moet worden opgeschoond",  // dtSelectRegionToClean
    u"Wissen",  // dtClear
    u"Herstellen",  // dtReset
    u"Animeren",  // dtAnimate
    u"Filter laden",  // dtLoadFilter
    u"Filter opslaan",  // dtSaveFilter
    u"Reliëfkaart",  // dtBumpMap
    u"Afdrukken",  // dtPrint
    u"Marges",  // dtMargins
    u"inch",  // dtInches
    u"Rechts",  // dtRight
    u"Onder",  // dtBottom
    u"Positie",  // dtPosition
    u"Grootte",  // dtSize
    u"Normaal",  // dtNormal
    u"Aan pagina aanpassen",  // dtFitToPage
    u"Uitrekken tot pagina",  // dtStretchToPage
    u"Opgegeven grootte",  // dtSpecifiedSize
    u"Gammacorrectie",  // dtGammaCorrection
    u"Waarde",  // dtValue2
    u"Afdrukinstelling",  // dtPrintSetup
    u"Linkermarge",  // dtLeftMargin
    u"Bovenmarge",  // dtTopMargin
    u"Rechtermarge",  // dtRightMargin
    u"Ondermarge",  // dtBottomMargin
    u"Locatie/grootte",  // dtLocationSize
    u"Linksboven",  // dtTopLeft
    u"Middenboven",  // dtTopCenter
    u"Rechtsboven",  // dtTopRight
    u"Linksmidden",  // dtCenterLeft
    u"Midden",  // dtCenter
    u"Rechtsmidden",  // dtCenterRight
    u"Linksonder",  // dtBottomLeft
    u"Middenonder",  // dtBottomCenter
    u"Rechtsonder",  // dtBottomRight
    u"Sluiten",  // dtClose
    u"Toepassen",  // dtApply
    u"Maateenheden",  // dtMeasureUnits
    u"Eenheden",  // dtUnits
    u"Rate",  // dtRate
    u"Alle afbeeldingen",  // dtAllGraphics
    u"Video for Windows",  // dtVideoForWindows
    u"Bestand",  // dtFile
    u"Geheugen",  // dtMem
    u"Werkt het voorbeeld automatisch bij met de gekozen wijzigingen",  // dtLockPreviewHint
    u"Alles afdrukken",  // dtPrintAll
    u"Selectie afdrukken",  // dtPrintSelected
    u"Gangbare afbeeldingsbestanden",  // dtCommonGraphicFiles
    u"Alle bestanden",  // dtAllFiles
    u"HSV",  // dtHSV
    u"HSL",  // dtHSL
    u"RGB",  // dtRGB
    u"FFT",  // dtFFT
    u"Verscherpen",  // dtSharpen
    u"Kanalen",  // dtChannels
    u"pixel",  // dtPixel
    u"beelden",  // dtFrames
    u"bit",  // dtBit
    u"byte",  // dtByte
    u"dpi",  // dtDpi
    u"KB",  // dtKB
    u"Passend",  // dtFit
};

const char16_t* const kSwedish[IEWordCount] = {
    u"Granska",  // dtPreview
    u"Original",  // dtOriginal
    u"Resultat",  // dtResult
    u"OK",  // dtOK
    u"Avbryt",  // dtCancel
    u"Lås förhandsgranskning",  // dtLockPreview
    u"Kopiera resultatet till originalet",  // dtCopyResultToOriginal
    u"Kontrast",  // dtContrast
    u"Ljusstyrka",  // dtBrightness
    u"Nyans",  // dtHue
    u"Mättnad",  // dtSaturation
    u"Värde",  // dtValue
    u"Grundfärg",  // dtBaseColor
    u"Ny färg",  // dtNewColor
    u"Luminans",  // dtLuminosity
    u"Röd",  // dtRed
    u"Grön",  // dtGreen
    u"Blå",  // dtBlue
    u"Filtervärden",  // dtFilterValues
    u"Förinställningar",  // dtPresets
    u"Nämnare",  // dtDivisor
    u"Läs in",  // dtLoad
    u"Spara",  // dtSave
    u"Utjämning",  // dtEqualization
    u"Tröskelvärde",  // dtThreshold
    u"Utjämna",  // dtEqualize
    u"Histogram",  // dtHistogram
    u"Grå",  // dtGray
    u"Ljus",  // dtLight
    u"Vänster",  // dtLeft
    u"Överkant",  // dtTop
    u"Bredd",  // dtWidth
    u"Höjd",  // dtHeight
    u"Färg",  // dtColor
    u"Andel av originalbilden",  // dtOriginalImageQuantity
    u"Lins",  // dtLens
    u"Brytning",  // dtRefraction
    u"Granskningsparameter",  // dtParametersPreview
    u"Kvalitet",  // dtQuality
    u"DCT-metod",  // dtDCTMethod
    u"Utjämningsfaktor",  // dtSmoothingFactor
    u"Gråskala",  // dtGrayScale
    u"Optimerad Huffman",  // dtOptimalHuffman
    u"Originalstorlek",  // dtOriginalSize
    u"Komprimerad storlek",  // dtCompressedSize
    u"Avancerat",  // dtAdvanced
    u"Progressiv",  // dtProgressive
    u"Komprimering",  // dtCompression
    u"Bildindex",  // dtImageIndex
    u"Fotometrisk",  // dtPhotometric
    u"Information om skannat dokument",  // dtScannedDocumentInfo
    u"Namn",  // dtName
    u"Beskrivning",  // dtDescription
    u"Sidnamn",  // dtPageName
    u"Sidnummer",  // dtPageNumber
    u"av",  // dtOf
    u"Horis. position (tum)",  // dtHorizPositionInch
    u"Vert. position (tum)",  // dtVertPositionInch
    u"Färger",  // dtColors
    u"Genomskinlig",  // dtTransparent
    u"Genomskinlig färg",  // dtTransparentColor
    u"Sammanflätad",  // dtInterlaced
    u"Bakgrund",  // dtBackground
    u"Horis. position",  // dtHorizPosition
    u"Vert. position",  // dtVertPosition
    u"Fördröjning",  // dtDelayTime
    u"Filter",  // dtFilter
    u"Våg",  // dtWave
    u"Amplitud",  // dtAmplitude
    u"Våglängd",  // dtWaveLength
    u"Fas",  // dtPhase
    u"Reflekterande",  // dtReflective
    u"Användarfilter",  // dtUserFilter
    u"Morfologiska filter",  // dtMorphingFilters
    u"Fönsterstorlek",  // dtWindowSize
    u"Maximum",  // dtMaximum
    u"Minimum",  // dtMinimum
    u"Öppning",  // dtOpening
    u"Stängning",  // dtClosing
    u"Rotera",  // dtRotate
    u"Vänd",  // dtFlip
    u"Horisontell",  // dtHorizontal
    u"Vertikal",  // dtVertical
    u"Bild i frekvensdomänen",  // dtFrequencyDomainImage
    u"Markera området som ska rensas",  // dtSelectRegionToClean
    u"Rensa",  // dtClear
    u"Återställ",  // dtReset
    u"Animera",  // dtAnimate
    u"Läs in filter",  // dtLoadFilter
    u"Spara filter",  // dtSaveFilter
    u"Reliefkarta",  // dtBumpMap
    u"Skriv ut",  // dtPrint
    u"Marginaler",  // dtMargins
    u"tum",  // dtInches
    u"Höger",  // dtRight
    u"Nederkant",  // dtBottom
    u"Position",  // dtPosition
    u"Storlek",  // dtSize
    u"Normal",  // dtNormal
    u"Anpassa till sidan",  // dtFitToPage
    u"Sträck ut till sidan",  // dtStretchToPage
    u"Angiven storlek",  // dtSpecifiedSize
    u"Gammakorrigering",  // dtGammaCorrection
    u"Värde",  // dtValue2
    u"Utskriftsformat",  // dtPrintSetup
    u"Vänstermarginal",  // dtLeftMargin
    u"Övre marginal",  // dtTopMargin
    u"Högermarginal",  // dtRightMargin
    u"Nedre marginal",  // dtBottomMargin
    u"Placering/storlek",  // dtLocationSize
    u"Överst till vänster",  // dtTopLeft
    u"Överst i mitten",  // dtTopCenter
    u"Överst till höger",  // dtTopRight
    u"Mitten till vänster",  // dtCenterLeft
    u"Mitten",  // dtCenter
    u"Mitten till höger",  // dtCenterRight
    u"Nederst till vänster",  // dtBottomLeft
    u"Nederst i mitten",  // dtBottomCenter
    u"Nederst till höger",  // dtBottomRight
    u"Stäng",  // dtClose
    u"Applicera",  // dtApply
    u"Måttenheter",  // dtMeasureUnits
    u"Enheter",  // dtUnits
    u"Proportion",  // dtRate
    u"All grafik",  // dtAllGraphics
    u"Video for Windows",  // dtVideoForWindows
    u"Fil",  // dtFile
    u"Minne",  // dtMem
    u"Uppdaterar förhandsgranskningen automatiskt med de ändringar du har valt",  // dtLockPreviewHint
    u"Skriv ut alla",  // dtPrintAll
    u"Skriv ut markerade",  // dtPrintSelected
    u"Vanliga grafikfiler",  // dtCommonGraphicFiles
    u"Alla filer",  // dtAllFiles
    u"HSV",  // dtHSV
    u"HSL",  // dtHSL
    u"RGB",  // dtRGB
    u"FFT",  // dtFFT
    u"Skärpa",  // dtSharpen
    u"Kanaler",  // dtChannels
    u"pixel",  // dtPixel
    u"bildrutor",  // dtFrames
    u"bit",  // dtBit
    u"byte",  // dtByte
    u"dpi",  // dtDpi
    u"kB",  // dtKB
    u"Anpassa",  // dtFit
};

const char16_t* const kPolish[IEWordCount] = {
    u"Podgląd",  // dtPreview
    u"Oryginał",  // dtOriginal
    u"Wynik",  // dtResult
    u"OK",  // dtOK
    u"Anuluj",  // dtCancel
    u"Zablokuj podgląd",  // dtLockPreview
    u"Kopiuj wynik do oryginału",  // dtCopyResultToOriginal
    u"Kontrast",  // dtContrast
    u"Jasność",  // dtBrightness
    u"Odcień",  // dtHue
    u"Nasycenie",  // dtSaturation
    u"Wartość",  // dtValue
    u"Kolor bazowy",  // dtBaseColor
    u"Nowy kolor",  // dtNewColor
    u"Luminancja",  // dtLuminosity
    u"Czerwony",  // dtRed
    u"Zielony",  // dtGreen
    u"Niebieski",  // dtBlue
    u"Wartości filtru",  // dtFilterValues
    u"Ustawienia wstępne",  // dtPresets
    u"Dzielnik",  // dtDivisor
    u"Wczytaj",  // dtLoad
    u"Zapisz",  // dtSave
    u"Wyrównanie",  // dtEqualization
    u"Próg",  // dtThreshold
    u"Wyrównaj",  // dtEqualize
    u"Histogram",  // dtHistogram
    u"Szary",  // dtGray
    u"Światło",  // dtLight
    u"Od lewej",  // dtLeft
    u"Od góry",  // dtTop
    u"Szerokość",  // dtWidth
    u"Wysokość",  // dtHeight
    u"Kolor",  // dtColor
    u"Udział oryginalnego obrazu",  // dtOriginalImageQuantity
    u"Soczewka",  // dtLens
    u"Załamanie",  // dtRefraction
    u"Podgląd parametrów",  // dtParametersPreview
    u"Jakość",  // dtQuality
    u"Metoda DCT",  // dtDCTMethod
    u"Współczynnik wygładzania",  // dtSmoothingFactor
    u"Skala szarości",  // dtGrayScale
    u"Optymalny Huffman",  // dtOptimalHuffman
    u"Rozmiar oryginalny",  // dtOriginalSize
    u"Rozmiar po kompresji",  // dtCompressedSize
    u"Zaawansowane",  // dtAdvanced
    u"Progresywny",  // dtProgressive
    u"Kompresja",  // dtCompression
    u"Indeks obrazu",  // dtImageIndex
    u"Fotometria",  // dtPhotometric
    u"Informacje o zeskanowanym dokumencie",  // dtScannedDocumentInfo
    u"Nazwa",  // dtName
    u"Opis",  // dtDescription
    u"Nazwa strony",  // dtPageName
    u"Numer strony",  // dtPageNumber
    u"z",  // dtOf
    u"Poz. w poziomie (cale)",  // dtHorizPositionInch
    u"Poz. w pionie (cale)",  // dtVertPositionInch
    u"Kolory",  // dtColors
    u"Przezroczysty",  // dtTransparent
    u"Kolor przezroczysty",  // dtTransparentColor
    u"Z przeplotem",  // dtInterlaced
    u"Tło",  // dtBackground
    u"Poz. w poziomie",  // dtHorizPosition
    u"Poz. w pionie",  // dtVertPosition
    u"Czas opóźnienia",  // dtDelayTime
    u"Filtr",  // dtFilter
    u"Fala",  // dtWave
    u"Amplituda",  // dtAmplitude
    u"Długość fali",  // dtWaveLength
    u"Faza",  // dtPhase
    u"Odbijający",  // dtReflective
    u"Filtr użytkownika",  // dtUserFilter
    u"Filtry morfologiczne",  // dtMorphingFilters
    u"Rozmiar okna",  // dtWindowSize
    u"Maksimum",  // dtMaximum
    u"Minimum",  // dtMinimum
    u"Otwarcie",  // dtOpening
    u"Zamknięcie",  // dtClosing
    u"Obróć",  // dtRotate
    u"Odbij",  // dtFlip
    u"Poziomo",  // dtHorizontal
    u"Pionowo",  // dtVertical
    u"Obraz w dziedzinie częstotliwości",  // dtFrequencyDomainImage
    u"Zaznacz obszar do oczyszczenia",  // dtSelectRegionToClean
    u"Wyczyść",  // dtClear
    u"Resetuj",  // dtReset
    u"Animuj",  // dtAnimate
    u"Wczytaj filtr",  // dtLoadFilter
    u"Zapisz filtr",  // dtSaveFilter
    u"Mapa wypukłości",  // dtBumpMap
    u"Drukuj",  // dtPrint
    u"Marginesy",  // dtMargins
    u"cale",  // dtInches
    u"Od prawej",  // dtRight
    u"Od dołu",  // dtBottom
    u"Położenie",  // dtPosition
    u"Rozmiar",  // dtSize
    u"Normalny",  // dtNormal
    u"Dopasuj do strony",  // dtFitToPage
    u"Rozciągnij na stronę",  // dtStretchToPage
    u"Określony rozmiar",  // dtSpecifiedSize
    u"Korekcja gamma",  // dtGammaCorrection
    u"Wartość",  // dtValue2
    u"Ustawienia wydruku",  // dtPrintSetup
    u"Lewy margines",  // dtLeftMargin
    u"Górny margines",  // dtTopMargin
    u"Prawy margines",  // dtRightMargin
    u"Dolny margines",  // dtBottomMargin
    u"Położenie/rozmiar",  // dtLocationSize
    u"Lewy górny",  // dtTopLeft
    u"Środkowy górny",  // dtTopCenter
    u"Prawy górny",  // dtTopRight
    u"Lewy środkowy",  // dtCenterLeft
    u"Środek",  // dtCenter
    u"Prawy środkowy",  // dtCenterRight
    u"Lewy dolny",  // dtBottomLeft
    u"Środkowy dolny",  // dtBottomCenter
    u"Prawy dolny",  // dtBottomRight
    u"Zamknij",  // dtClose
    u"Zastosuj",  // dtApply
    u"Jednostki miary",  // dtMeasureUnits
    u"Jednostki",  // dtUnits
    nullptr,  // dtRate: the Polish row has no word for it
    u"Wszystkie grafiki",  // dtAllGraphics
    u"Video for Windows",  // dtVideoForWindows
    u"Plik",  // dtFile
    u"Pamięć",  // dtMem
    u"Automatycznie aktualizuje podgląd o wybrane zmiany",  // dtLockPreviewHint
    u"Drukuj wszystko",  // dtPrintAll
    u"Drukuj zaznaczenie",  // dtPrintSelected
    u"Popularne pliki graficzne",  // dtCommonGraphicFiles
    u"Wszystkie pliki",  // dtAllFiles
    u"HSV",  // dtHSV
    u"HSL",  // dtHSL
    u"RGB",  // dtRGB
    u"FFT",  // dtFFT
    u"Wyostrz",  // dtSharpen
    u"Kanały",  // dtChannels
    u"piksel",  // dtPixel
    u"klatki",  // dtFrames
    u"bit",  // dtBit
    u"bajt",  // dtByte
    u"dpi",  // dtDpi
    u"KB",  // dtKB
    u"Dopasuj",  // dtFit
};

const char16_t* const kJapanese[IEWordCount] = {
    u"プレビュー",  // dtPreview
    u"元画像",  // dtOriginal
    u"結果",  // dtResult
    u"OK",  // dtOK
    u"キャンセル",  // dtCancel
    u"プレビューを固定",  // dtLockPreview
    u"結果を元画像にコピー",  // dtCopyResultToOriginal
    u"コントラスト",  // dtContrast
    u"明るさ",  // dtBrightness
    u"色相",  // dtHue
    u"彩度",  // dtSaturation
    u"明度",  // dtValue
    u"基本色",  // dtBaseColor
    u"新しい色",  // dtNewColor
    u"輝度",  // dtLuminosity
    u"赤",  // dtRed
    u"緑",  // dtGreen
    u"青",  // dtBlue
    u"フィルター値",  // dtFilterValues
    u"プリセット",  // dtPresets
    u"除数",  // dtDivisor
    u"読み込み",  // dtLoad
    u"保存",  // dtSave
    u"平坦化",  // dtEqualization
    u"しきい値",  // dtThreshold
    u"平坦化する",  // dtEqualize
    u"ヒストグラム",  // dtHistogram
    u"グレー",  // dtGray
    u"光",  // dtLight
    u"左",  // dtLeft
    u"上",  // dtTop
    u"幅",  // dtWidth
    u"高さ",  // dtHeight
    u"色",  // dtColor
    u"元画像の割合",  // dtOriginalImageQuantity
    u"レンズ",  // dtLens
    u"屈折",  // dtRefraction
    u"パラメーターのプレビュー",  // dtParametersPreview
    u"品質",  // dtQuality
    u"DCT 方式",  // dtDCTMethod
    u"スムージング係数",  // dtSmoothingFactor
    u"グレースケール",  // dtGrayScale
    u"最適ハフマン",  // dtOptimalHuffman
    u"元のサイズ",  // dtOriginalSize
    u"圧縮後のサイズ",  // dtCompressedSize
    u"詳細設定",  // dtAdvanced
    u"プログレッシブ",  // dtProgressive
    u"圧縮",  // dtCompression
    u"画像インデックス",  // dtImageIndex
    u"フォトメトリック",  // dtPhotometric
    u"スキャン文書の情報",  // dtScannedDocumentInfo
    u"名前",  // dtName
    u"説明",  // dtDescription
    u"ページ名",  // dtPageName
    u"ページ番号",  // dtPageNumber
    u"/",  // dtOf
    u"水平位置 (インチ)",  // dtHorizPositionInch
    u"垂直位置 (インチ)",  // dtVertPositionInch
    u"色数",  // dtColors
    u"透明",  // dtTransparent
    u"透明色",  // dtTransparentColor
    u"インターレース",  // dtInterlaced
    u"背景",  // dtBackground
    u"水平位置",  // dtHorizPosition
    u"垂直位置",  // dtVertPosition
    u"遅延時間",  // dtDelayTime
    u"フィルター",  // dtFilter
    u"波",  // dtWave
    u"振幅",  // dtAmplitude
    u"波長",  // dtWaveLength
    u"位相",  // dtPhase
    u"反射",  // dtReflective
    u"ユーザー フィルター",  // dtUserFilter
    u"モルフォロジー フィルター",  // dtMorphingFilters
    u"ウィンドウ サイズ",  // dtWindowSize
    u"最大",  // dtMaximum
    u"最小",  // dtMinimum
    u"オープニング",  // dtOpening
    u"クロージング",  // dtClosing
    u"回転",  // dtRotate
    u"反転",  // dtFlip
    u"水平",  // dtHorizontal
    u"垂直",  // dtVertical
    u"周波数領域の画像",  // dtFrequencyDomainImage
    u"クリーンアップする領域を選択してください",  // dtSelectRegionToClean
    u"クリア",  // dtClear
    u"リセット",  // dtReset
    u"アニメーション",  // dtAnimate
    u"フィルターの読み込み",  // dtLoadFilter
    u"フィルターの保存",  // dtSaveFilter
    u"バンプ マップ",  // dtBumpMap
    u"印刷",  // dtPrint
    u"余白",  // dtMargins
    u"インチ",  // dtInches
    u"右",  // dtRight
    u"下",  // dtBottom
    u"位置",  // dtPosition
    u"サイズ",  // dtSize
    u"標準",  // dtNormal
    u"ページに合わせる",  // dtFitToPage
    u"ページに引き伸ばす",  // dtStretchToPage
    u"指定サイズ",  // dtSpecifiedSize
    u"ガンマ補正",  // dtGammaCorrection
    u"値",  // dtValue2
    u"印刷設定",  // dtPrintSetup
    u"左余白",  // dtLeftMargin
    u"上余白",  // dtTopMargin
    u"右余白",  // dtRightMargin
    u"下余白",  // dtBottomMargin
    u"位置/サイズ",  // dtLocationSize
    u"左上",  // dtTopLeft
    u"中央上",  // dtTopCenter
    u"右上",  // dtTopRight
    u"左中央",  // dtCenterLeft
    u"中央",  // dtCenter
    u"右中央",  // dtCenterRight
    u"左下",  // dtBottomLeft
    u"中央下",  // dtBottomCenter
    u"右下",  // dtBottomRight
    u"閉じる",  // dtClose
    u"適用",  // dtApply
    u"測定単位",  // dtMeasureUnits
    u"単位",  // dtUnits
    u"比率",  // dtRate
    u"すべてのグラフィックス",  // dtAllGraphics
    u"Video for Windows",  // dtVideoForWindows
    u"ファイル",  // dtFile
    u"メモリ",  // dtMem
    u"選択した変更内容でプレビューを自動的に更新します",  // dtLockPreviewHint
    u"すべて印刷",  // dtPrintAll
    u"選択部分を印刷",  // dtPrintSelected
    u"一般的なグラフィック ファイル",  // dtCommonGraphicFiles
    u"すべてのファイル",  // dtAllFiles
    u"HSV",  // dtHSV
    u"HSL",  // dtHSL
    u"RGB",  // dtRGB
    u"FFT",  // dtFFT
    u"シャープ",  // dtSharpen
    u"チャンネル",  // dtChannels
    u"ピクセル",  // dtPixel
    u"フレーム",  // dtFrames
    u"ビット",  // dtBit
    u"バイト",  // dtByte
    u"dpi",  // dtDpi
    u"KB",  // dtKB
    u"合わせる",  // dtFit
};

const char16_t* const kCzech[IEWordCount] = {
    u"Náhled",  // dtPreview
    u"Originál",  // dtOriginal
    u"Výsledek",  // dtResult
    u"OK",  // dtOK
    u"Storno",  // dtCancel
    u"Zamknout náhled",  // dtLockPreview
    u"Kopírovat výsledek do originálu",  // dtCopyResultToOriginal
    u"Kontrast",  // dtContrast
    u"Jas",  // dtBrightness
    u"Odstín",  // dtHue
    u"Sytost",  // dtSaturation
    u"Hodnota",  // dtValue
    u"Základní barva",  // dtBaseColor
    u"Nová barva",  // dtNewColor
    u"Světlost",  // dtLuminosity
    u"Červená",  // dtRed
    u"Zelená",  // dtGreen
    u"Modrá",  // dtBlue
    u"Hodnoty filtru",  // dtFilterValues
    u"Předvolby",  // dtPresets
    u"Dělitel",  // dtDivisor
    u"Načíst",  // dtLoad
    u"Uložit",  // dtSave
    u"Vyrovnání",  // dtEqualization
    u"Práh",  // dtThreshold
    u"Vyrovnat",  // dtEqualize
    u"Histogram",  // dtHistogram
    u"Šedá",  // dtGray
    u"Světlo",  // dtLight
    u"Vlevo",  // dtLeft
    u"Nahoře",  // dtTop
    u"Šířka",  // dtWidth
    u"Výška",  // dtHeight
    u"Barva",  // dtColor
    u"Podíl původního obrázku",  // dtOriginalImageQuantity
    u"Čočka",  // dtLens
    u"Lom",  // dtRefraction
    u"Náhled parametrů",  // dtParametersPreview
    u"Kvalita",  // dtQuality
    u"Metoda DCT",  // dtDCTMethod
    u"Faktor vyhlazení",  // dtSmoothingFactor
    u"Stupně šedi",  // dtGrayScale
    u"Optimální Huffman",  // dtOptimalHuffman
    u"Původní velikost",  // dtOriginalSize
    u"Komprimovaná velikost",  // dtCompressedSize
    u"Upřesnit",  // dtAdvanced
    u"Progresivní",  // dtProgressive
    u"Komprese",  // dtCompression
    u"Index obrázku",  // dtImageIndex
    u"Fotometrie",  // dtPhotometric
    u"Informace o naskenovaném dokumentu",  // dtScannedDocumentInfo
    u"Název",  // dtName
    u"Popis",  // dtDescription
    u"Název stránky",  // dtPageName
    u"Číslo stránky",  // dtPageNumber
    u"z",  // dtOf
    u"Vodor. poloha (palce)",  // dtHorizPositionInch
    u"Svislá poloha (palce)",  // dtVertPositionInch
    u"Barvy",  // dtColors
    u"Průhledný",  // dtTransparent
    u"Průhledná barva",  // dtTransparentColor
    u"Prokládaný",  // dtInterlaced
    u"Pozadí",  // dtBackground
    u"Vodor. poloha",  // dtHorizPosition
    u"Svislá poloha",  // dtVertPosition
    u"Prodleva",  // dtDelayTime
    u"Filtr",  // dtFilter
    u"Vlna",  // dtWave
    u"Amplituda",  // dtAmplitude
    u"Vlnová délka",  // dtWaveLength
    u"Fáze",  // dtPhase
    u"Odrazivý",  // dtReflective
    u"Uživatelský filtr",  // dtUserFilter
    u"Morfologické filtry",  // dtMorphingFilters
    u"Velikost okna",  // dtWindowSize
    u"Maximum",  // dtMaximum
    u"Minimum",  // dtMinimum
    u"Otevření",  // dtOpening
    u"Uzavření",  // dtClosing
    u"Otočit",  // dtRotate
    u"Převrátit",  // dtFlip
    u"Vodorovně",  // dtHorizontal
    u"Svisle",  // dtVertical
    u"Obraz ve frekvenční oblasti",  // dtFrequencyDomainImage
    u"Vyberte oblast k vyčištění",  // dtSelectRegionToClean
    u"Vymazat",  // dtClear
    u"Obnovit",  // dtReset
    u"Animovat",  // dtAnimate
    u"Načíst filtr",  // dtLoadFilter
    u"Uložit filtr",  // dtSaveFilter
    u"Reliéfní mapa",  // dtBumpMap
    u"Tisk",  // dtPrint
    u"Okraje",  // dtMargins
    u"palce",  // dtInches
    u"Vpravo",  // dtRight
    u"Dole",  // dtBottom
    u"Poloha",  // dtPosition
    u"Velikost",  // dtSize
    u"Normální",  // dtNormal
    u"Přizpůsobit stránce",  // dtFitToPage
    u"Roztáhnout na stránku",  // dtStretchToPage
    u"Zadaná velikost",  // dtSpecifiedSize
    u"Korekce gama",  // dtGammaCorrection
    u"Hodnota",  // dtValue2
    u"Nastavení tisku",  // dtPrintSetup
    u"Levý okraj",  // dtLeftMargin
    u"Horní okraj",  // dtTopMargin
    u"Pravý okraj",  // dtRightMargin
    u"Dolní okraj",  // dtBottomMargin
    u"Poloha/velikost",  // dtLocationSize
    u"Vlevo nahoře",  // dtTopLeft
    u"Nahoře uprostřed",  // dtTopCenter
    u"Vpravo nahoře",  // dtTopRight
    u"Vlevo uprostřed",  // dtCenterLeft
    u"Uprostřed",  // dtCenter
    u"Vpravo uprostřed",  // dtCenterRight
    u"Vlevo dole",  // dtBottomLeft
    u"Dole uprostřed",  // dtBottomCenter
    u"Vpravo dole",  // dtBottomRight
    u"Zavřít",  // dtClose
    u"Použít",  // dtApply
    u"Měrné jednotky",  // dtMeasureUnits
    u"Jednotky",  // dtUnits
    u"Poměr",  // dtRate
    u"Všechny obrázky",  // dtAllGraphics
    u"Video for Windows",  // dtVideoForWindows
    u"Soubor",  // dtFile
    u"Paměť",  // dtMem
    u"Automaticky aktualizuje náhled podle vybraných změn",  // dtLockPreviewHint
    u"Tisknout vše",  // dtPrintAll
    u"Tisknout vybrané",  // dtPrintSelected
    u"Běžné grafické soubory",  // dtCommonGraphicFiles
    u"Všechny soubory",  // dtAllFiles
    u"HSV",  // dtHSV
    u"HSL",  // dtHSL
    u"RGB",  // dtRGB
    u"FFT",  // dtFFT
    u"Zaostřit",  // dtSharpen
    u"Kanály",  // dtChannels
    u"pixel",  // dtPixel
    u"snímky",  // dtFrames
    u"bit",  // dtBit
    u"bajt",  // dtByte
    u"dpi",  // dtDpi
    u"kB",  // dtKB
    u"Přizpůsobit",  // dtFit
};

const char16_t* const kFinnish[IEWordCount] = {
    u"Esikatselu",  // dtPreview
    u"Alkuperäinen",  // dtOriginal
    u"Tulos",  // dtResult
    u"OK",  // dtOK
    u"Peruuta",  // dtCancel
    u"Lukitse esikatselu",  // dtLockPreview
    u"Kopioi tulos alkuperäiseen",  // dtCopyResultToOriginal
    u"Kontrasti",  // dtContrast
    u"Kirkkaus",  // dtBrightness
    u"Sävy",  // dtHue
    u"Kylläisyys",  // dtSaturation
    u"Arvo",  // dtValue
    u"Perusväri",  // dtBaseColor
    u"Uusi väri",  // dtNewColor
    u"Valoisuus",  // dtLuminosity
    u"Punainen",  // dtRed
    u"Vihreä",  // dtGreen
    u"Sininen",  // dtBlue
    u"Suodattimen arvot",  // dtFilterValues
    u"Esiasetukset",  // dtPresets
    u"Jakaja",  // dtDivisor
    u"Lataa",  // dtLoad
    u"Tallenna",  // dtSave
    u"Tasoitus",  // dtEqualization
    u"Kynnys",  // dtThreshold
    u"Tasoita",  // dtEqualize
    u"Histogrammi",  // dtHistogram
    u"Harmaa",  // dtGray
    u"Valo",  // dtLight
    u"Vasen",  // dtLeft
    u"Ylä",  // dtTop
    u"Leveys",  // dtWidth
    u"Korkeus",  // dtHeight
    u"Väri",  // dtColor
    u"Alkuperäisen kuvan osuus",  // dtOriginalImageQuantity
    u"Linssi",  // dtLens
    u"Taittuminen",  // dtRefraction
    u"Parametrien esikatselu",  // dtParametersPreview
    u"Laatu",  // dtQuality
    u"DCT-menetelmä",  // dtDCTMethod
    u"Pehmennyskerroin",  // dtSmoothingFactor
    u"Harmaasävy",  // dtGrayScale
    u"Optimaalinen Huffman",  // dtOptimalHuffman
    u"Alkuperäinen koko",  // dtOriginalSize
    u"Pakattu koko",  // dtCompressedSize
    u"Lisäasetukset",  // dtAdvanced
    u"Progressiivinen",  // dtProgressive
    u"Pakkaus",  // dtCompression
    u"Kuvan indeksi",  // dtImageIndex
    u"Fotometrinen",  // dtPhotometric
    u"Skannatun asiakirjan tiedot",  // dtScannedDocumentInfo
    u"Nimi",  // dtName
    u"Kuvaus",  // dtDescription
    u"Sivun nimi",  // dtPageName
    u"Sivunumero",  // dtPageNumber
    u"/",  // dtOf
    u"Vaakasijainti (tuumaa)",  // dtHorizPositionInch
    u"Pystysijainti (tuumaa)",  // dtVertPositionInch
    u"Värit",  // dtColors
    u"Läpinäkyvä",  // dtTransparent
    u"Läpinäkyvä väri",  // dtTransparentColor
    u"Lomitettu",  // dtInterlaced
    u"Tausta",  // dtBackground
    u"Vaakasijainti",  // dtHorizPosition
    u"Pystysijainti",  // dtVertPosition
    u"Viive",  // dtDelayTime
    u"Suodatin",  // dtFilter
    u"Aalto",  // dtWave
    u"Amplitudi",  // dtAmplitude
    u"Aallonpituus",  // dtWaveLength
    u"Vaihe",  // dtPhase
    u"Heijastava",  // dtReflective
    u"Käyttäjän suodatin",  // dtUserFilter
    u"Morfologiset suodattimet",  // dtMorphingFilters
    u"Ikkunan koko",  // dtWindowSize
    u"Maksimi",  // dtMaximum
    u"Minimi",  // dtMinimum
    u"Avaus",  // dtOpening
    u"Sulkeminen",  // dtClosing
    u"Kierrä",  // dtRotate
    u"Käännä",  // dtFlip
    u"Vaakasuora",  // dtHorizontal
    u"Pystysuora",  // dtVertical
    u"Taajuustason kuva",  // dtFrequencyDomainImage
    u"Valitse puhdistettava alue",  // dtSelectRegionToClean
    u"Tyhjennä",  // dtClear
    u"Palauta",  // dtReset
    u"Animoi",  // dtAnimate
    u"Lataa suodatin",  // dtLoadFilter
    u"Tallenna suodatin",  // dtSaveFilter
    u"Kohokartta",  // dtBumpMap
    u"Tulosta",  // dtPrint
    u"Reunukset",  // dtMargins
    u"tuumaa",  // dtInches
    u"Oikea",  // dtRight
    u"Ala",  // dtBottom
    u"Sijainti",  // dtPosition
    u"Koko",  // dtSize
    u"Normaali",  // dtNormal
    u"Sovita sivulle",  // dtFitToPage
    u"Venytä sivulle",  // dtStretchToPage
    u"Määritetty koko",  // dtSpecifiedSize
    u"Gammakorjaus",  // dtGammaCorrection
    u"Arvo",  // dtValue2
    u"Tulostusasetukset",  // dtPrintSetup
    u"Vasen reunus",  // dtLeftMargin
    u"Yläreunus",  // dtTopMargin
    u"Oikea reunus",  // dtRightMargin
    u"Alareunus",  // dtBottomMargin
    u"Sijainti/koko",  // dtLocationSize
    u"Ylhäällä vasemmalla",  // dtTopLeft
    u"Ylhäällä keskellä",  // dtTopCenter
    u"Ylhäällä oikealla",  // dtTopRight
    u"Keskellä vasemmalla",  // dtCenterLeft
    u"Keskellä",  // dtCenter
    u"Keskellä oikealla",  // dtCenterRight
    u"Alhaalla vasemmalla",  // dtBottomLeft
    u"Alhaalla keskellä",  // dtBottomCenter
    u"Alhaalla oikealla",  // dtBottomRight
    u"Sulje",  // dtClose
    u"Käytä",  // dtApply
    u"Mittayksiköt",  // dtMeasureUnits
    u"Yksiköt",  // dtUnits
    u"Suhde",  // dtRate
    u"Kaikki grafiikka",  // dtAllGraphics
    u"Video for Windows",  // dtVideoForWindows
    u"Tiedosto",  // dtFile
    u"Muisti",  // dtMem
    u"Päivittää esikatselun automaattisesti valitsemillasi muutoksilla",  // dtLockPreviewHint
    u"Tulosta kaikki",  // dtPrintAll
    u"Tulosta valitut",  // dtPrintSelected
    u"Yleiset grafiikkatiedostot",  // dtCommonGraphicFiles
    u"Kaikki tiedostot",  // dtAllFiles
    u"HSV",  // dtHSV
    u"HSL",  // dtHSL
    u"RGB",  // dtRGB
    u"FFT",  // dtFFT
    u"Terävöitä",  // dtSharpen
    u"Kanavat",  // dtChannels
    u"pikseliä",  // dtPixel
    u"ruutua",  // dtFrames
    u"bittiä",  // dtBit
    u"tavua",  // dtByte
    u"dpi",  // dtDpi
    u"kt",  // dtKB
    u"Sovita",  // dtFit
};

// Persian joins the parts of a compound word with a zero-width non-joiner (\u200c).
const char16_t* const kFarsi[IEWordCount] = {
    u"پیش\u200cنمایش",  // dtPreview
    u"اصلی",  // dtOriginal
    u"نتیجه",  // dtResult
    u"تأیید",  // dtOK
    u"لغو",  // dtCancel
    u"قفل پیش\u200cنمایش",  // dtLockPreview
    u"کپی نتیجه روی اصلی",  // dtCopyResultToOriginal
    u"کنتراست",  // dtContrast
    u"روشنایی",  // dtBrightness
    u"فام",  // dtHue
    u"اشباع",  // dtSaturation
    u"مقدار",  // dtValue
    u"رنگ پایه",  // dtBaseColor
    u"رنگ جدید",  // dtNewColor
    u"درخشندگی",  // dtLuminosity
    u"قرمز",  // dtRed
    u"سبز",  // dtGreen
    u"آبی",  // dtBlue
    u"مقادیر فیلتر",  // dtFilterValues
    u"پیش\u200cتنظیم\u200cها",  // dtPresets
    u"مقسوم\u200cعلیه",  // dtDivisor
    u"بارگذاری",  // dtLoad
    u"ذخیره",  // dtSave
    u"یکنواخت\u200cسازی",  // dtEqualization
    u"آستانه",  // dtThreshold
    u"یکنواخت کردن",  // dtEqualize
    u"هیستوگرام",  // dtHistogram
    u"خاکستری",  // dtGray
    u"نور",  // dtLight
    u"چپ",  // dtLeft
    u"بالا",  // dtTop
    u"عرض",  // dtWidth
    u"ارتفاع",  // dtHeight
    u"رنگ",  // dtColor
    u"مقدار تصویر اصلی",  // dtOriginalImageQuantity
    u"عدسی",  // dtLens
    u"شکست نور",  // dtRefraction
    u"پیش\u200cنمایش پارامترها",  // dtParametersPreview
    u"کیفیت",  // dtQuality
    u"روش DCT",  // dtDCTMethod
    u"ضریب هموارسازی",  // dtSmoothingFactor
    u"مقیاس خاکستری",  // dtGrayScale
    u"هافمن بهینه",  // dtOptimalHuffman
    u"اندازه اصلی",  // dtOriginalSize
    u"اندازه فشرده",  // dtCompressedSize
    u"پیشرفته",  // dtAdvanced
    u"پیش\u200cرونده",  // dtProgressive
    u"فشرده\u200cسازی",  // dtCompression
    u"شماره تصویر",  // dtImageIndex
    u"فتومتریک",  // dtPhotometric
    u"اطلاعات سند اسکن\u200cشده",  // dtScannedDocumentInfo
    u"نام",  // dtName
    u"توضیحات",  // dtDescription
    u"نام صفحه",  // dtPageName
    u"شماره صفحه",  // dtPageNumber
    u"از",  // dtOf
    u"موقعیت افقی (اینچ)",  // dtHorizPositionInch
    u"موقعیت عمودی (اینچ)",  // dtVertPositionInch
    u"رنگ\u200cها",  // dtColors
    u"شفاف",  // dtTransparent
    u"رنگ شفاف",  // dtTransparentColor
    u"درهم\u200cتنیده",  // dtInterlaced
    u"پس\u200cزمینه",  // dtBackground
    u"موقعیت افقی",  // dtHorizPosition
    u"موقعیت عمودی",  // dtVertPosition
    u"زمان تأخیر",  // dtDelayTime
    u"فیلتر",  // dtFilter
    u"موج",  // dtWave
    u"دامنه",  // dtAmplitude
    u"طول موج",  // dtWaveLength
    u"فاز",  // dtPhase
    u"بازتابی",  // dtReflective
    u"فیلتر کاربر",  // dtUserFilter
    u"فیلترهای ریخت\u200cشناسی",  // dtMorphingFilters
    u"اندازه پنجره",  // dtWindowSize
    u"بیشینه",  // dtMaximum
    u"کمینه",  // dtMinimum
    u"گشایش",  // dtOpening
    u"بستن",  // dtClosing
    u"چرخش",  // dtRotate
    u"وارونه\u200cسازی",  // dtFlip
    u"افقی",  // dtHorizontal
    u"عمودی",  // dtVertical
    u"تصویر حوزه فرکانس",  // dtFrequencyDomainImage
    u"ناحیه مورد نظر برای پاک\u200cسازی را انتخاب کنید",  // dtSelectRegionToClean
    u"پاک کردن",  // dtClear
    u"بازنشانی",  // dtReset
    u"متحرک\u200cسازی",  // dtAnimate
    u"بارگذاری فیلتر",  // dtLoadFilter
    u"ذخیره فیلتر",  // dtSaveFilter
    u"نگاشت برجستگی",  // dtBumpMap
    u"چاپ",  // dtPrint
    u"حاشیه\u200cها",  // dtMargins
    u"اینچ",  // dtInches
    u"راست",  // dtRight
    u"پایین",  // dtBottom
    u"موقعیت",  // dtPosition
    u"اندازه",  // dtSize
    u"عادی",  // dtNormal
    u"متناسب با صفحه",  // dtFitToPage
    u"کشیدن تا اندازه صفحه",  // dtStretchToPage
    u"اندازه مشخص\u200cشده",  // dtSpecifiedSize
    u"تصحیح گاما",  // dtGammaCorrection
    u"مقدار",  // dtValue2
    u"تنظیمات چاپ",  // dtPrintSetup
    u"حاشیه چپ",  // dtLeftMargin
    u"حاشیه بالا",  // dtTopMargin
    u"حاشیه راست",  // dtRightMargin
    u"حاشیه پایین",  // dtBottomMargin
    u"موقعیت/اندازه",  // dtLocationSize
    u"بالا چپ",  // dtTopLeft
    u"بالا وسط",  // dtTopCenter
    u"بالا راست",  // dtTopRight
    u"وسط چپ",  // dtCenterLeft
    u"وسط",  // dtCenter
    u"وسط راست",  // dtCenterRight
    u"پایین چپ",  // dtBottomLeft
    u"پایین وسط",  // dtBottomCenter
    u"پایین راست",  // dtBottomRight
    u"بستن",  // dtClose
    u"اعمال",  // dtApply
    u"واحدهای اندازه\u200cگیری",  // dtMeasureUnits
    u"واحدها",  // dtUnits
    u"نرخ",  // dtRate
    u"همه گرافیک\u200cها",  // dtAllGraphics
    u"Video for Windows",  // dtVideoForWindows
    u"فایل",  // dtFile
    u"حافظه",  // dtMem
    u"پیش\u200cنمایش را به\u200cطور خودکار با تغییرات انتخاب\u200cشده به\u200cروز می\u200cکند",  // dtLockPreviewHint
    u"چاپ همه",  // dtPrintAll
    u"چاپ موارد انتخاب\u200cشده",  // dtPrintSelected
    u"فایل\u200cهای گرافیکی رایج",  // dtCommonGraphicFiles
    u"همه فایل\u200cها",  // dtAllFiles
    u"HSV",  // dtHSV
    u"HSL",  // dtHSL
    u"RGB",  // dtRGB
    u"FFT",  // dtFFT
    u"وضوح\u200cبخشی",  // dtSharpen
    u"کانال\u200cها",  // dtChannels
    u"پیکسل",  // dtPixel
    u"فریم",  // dtFrames
    u"بیت",  // dtBit
    u"بایت",  // dtByte
    u"dpi",  // dtDpi
    u"کیلوبایت",  // dtKB
    u"متناسب\u200cسازی",  // dtFit
};

const char16_t* const kChinese[IEWordCount] = {
    u"预览",  // dtPreview
    u"原图",  // dtOriginal
    u"结果",  // dtResult
    u"确定",  // dtOK
    u"取消",  // dtCancel
    u"锁定预览",  // dtLockPreview
    u"将结果复制到原图",  // dtCopyResultToOriginal
    u"对比度",  // dtContrast
    u"亮度",  // dtBrightness
    u"色相",  // dtHue
    u"饱和度",  // dtSaturation
    u"明度",  // dtValue
    u"基色",  // dtBaseColor
    u"新颜色",  // dtNewColor
    u"明亮度",  // dtLuminosity
    u"红",  // dtRed
    u"绿",  // dtGreen
    u"蓝",  // dtBlue
    u"滤镜值",  // dtFilterValues
    u"预设",  // dtPresets
    u"除数",  // dtDivisor
    u"加载",  // dtLoad
    u"保存",  // dtSave
    u"均衡化",  // dtEqualization
    u"阈值",  // dtThreshold
    u"均衡",  // dtEqualize
    u"直方图",  // dtHistogram
    u"灰色",  // dtGray
    u"光照",  // dtLight
    u"左",  // dtLeft
    u"上",  // dtTop
    u"宽度",  // dtWidth
    u"高度",  // dtHeight
    u"颜色",  // dtColor
    u"原图比例",  // dtOriginalImageQuantity
    u"透镜",  // dtLens
    u"折射",  // dtRefraction
    u"参数预览",  // dtParametersPreview
    u"质量",  // dtQuality
    u"DCT 方法",  // dtDCTMethod
    u"平滑因子",  // dtSmoothingFactor
    u"灰度",  // dtGrayScale
    u"最优霍夫曼",  // dtOptimalHuffman
    u"原始大小",  // dtOriginalSize
    u"压缩后大小",  // dtCompressedSize
    u"高级",  // dtAdvanced
    u"渐进式",  // dtProgressive
    u"压缩",  // dtCompression
    u"图像索引",  // dtImageIndex
    u"光度",  // dtPhotometric
    u"扫描文档信息",  // dtScannedDocumentInfo
    u"名称",  // dtName
    u"描述",  // dtDescription
    u"页面名称",  // dtPageName
    u"页码",  // dtPageNumber
    u"共",  // dtOf
    u"水平位置 (英寸)",  // dtHorizPositionInch
    u"垂直位置 (英寸)",  // dtVertPositionInch
    u"颜色数",  // dtColors
    u"透明",  // dtTransparent
    u"透明色",  // dtTransparentColor
    u"隔行扫描",  // dtInterlaced
    u"背景",  // dtBackground
    u"水平位置",  // dtHorizPosition
    u"垂直位置",  // dtVertPosition
    u"延迟时间",  // dtDelayTime
    u"滤镜",  // dtFilter
    u"波浪",  // dtWave
    u"振幅",  // dtAmplitude
    u"波长",  // dtWaveLength
    u"相位",  // dtPhase
    u"反射",  // dtReflective
    u"自定义滤镜",  // dtUserFilter
    u"形态学滤镜",  // dtMorphingFilters
    u"窗口大小",  // dtWindowSize
    u"最大值",  // dtMaximum
    u"最小值",  // dtMinimum
    u"开运算",  // dtOpening
    u"闭运算",  // dtClosing
    u"旋转",  // dtRotate
    u"翻转",  // dtFlip
    u"水平",  // dtHorizontal
    u"垂直",  // dtVertical
    u"频域图像",  // dtFrequencyDomainImage
    u"选择要清除的区域",  // dtSelectRegionToClean
    u"清除",  // dtClear
    u"重置",  // dtReset
    u"动画",  // dtAnimate
    u"加载滤镜",  // dtLoadFilter
    u"保存滤镜",  // dtSaveFilter
    u"凹凸贴图",  // dtBumpMap
    u"打印",  // dtPrint
    u"页边距",  // dtMargins
    u"英寸",  // dtInches
    u"右",  // dtRight
    u"下",  // dtBottom
    u"位置",  // dtPosition
    u"大小",  // dtSize
    u"正常",  // dtNormal
    u"适合页面",  // dtFitToPage
    u"拉伸到页面",  // dtStretchToPage
    u"指定大小",  // dtSpecifiedSize
    u"伽马校正",  // dtGammaCorrection
    u"值",  // dtValue2
    u"打印设置",  // dtPrintSetup
    u"左边距",  // dtLeftMargin
    u"上边距",  // dtTopMargin
    u"右边距",  // dtRightMargin
    u"下边距",  // dtBottomMargin
    u"位置/大小",  // dtLocationSize
    u"左上",  // dtTopLeft
    u"中上",  // dtTopCenter
    u"右上",  // dtTopRight
    u"左中",  // dtCenterLeft
    u"居中",  // dtCenter
    u"右中",  // dtCenterRight
    u"左下",  // dtBottomLeft
    u"中下",  // dtBottomCenter
    u"右下",  // dtBottomRight
    u"关闭",  // dtClose
    u"应用",  // dtApply
    u"度量单位",  // dtMeasureUnits
    u"单位",  // dtUnits
    u"比率",  // dtRate
    u"所有图形",  // dtAllGraphics
    u"Video for Windows",  // dtVideoForWindows
    u"文件",  // dtFile
    u"内存",  // dtMem
    u"根据您选择的更改自动更新预览",  // dtLockPreviewHint
    u"全部打印",  // dtPrintAll
    u"打印所选内容",  // dtPrintSelected
    u"常用图形文件",  // dtCommonGraphicFiles
    u"所有文件",  // dtAllFiles
    u"HSV",  // dtHSV
    u"HSL",  // dtHSL
    u"RGB",  // dtRGB
    u"FFT",  // dtFFT
    u"锐化",  // dtSharpen
    u"通道",  // dtChannels
    u"像素",  // dtPixel
    u"帧",  // dtFrames
    u"位",  // dtBit
    u"字节",  // dtByte
    u"dpi",  // dtDpi
    u"KB",  // dtKB
    u"适合",  // dtFit
};

const char16_t* const kChineseTraditional[IEWordCount] = {
    u"預覽",  // dtPreview
    u"原圖",  // dtOriginal
    u"結果",  // dtResult
    u"確定",  // dtOK
    u"取消",  // dtCancel
    u"鎖定預覽",  // dtLockPreview
    u"將結果複製到原圖",  // dtCopyResultToOriginal
    u"對比",  // dtContrast
    u"亮度",  // dtBrightness
    u"色相",  // dtHue
    u"飽和度",  // dtSaturation
    u"明度",  // dtValue
    u"基本色",  // dtBaseColor
    u"新色彩",  // dtNewColor
    u"明亮度",  // dtLuminosity
    u"紅",  // dtRed
    u"綠",  // dtGreen
    u"藍",  // dtBlue
    u"濾鏡值",  // dtFilterValues
    u"預設集",  // dtPresets
    u"除數",  // dtDivisor
    u"載入",  // dtLoad
    u"儲存",  // dtSave
    u"等化",  // dtEqualization
    u"臨界值",  // dtThreshold
    u"執行等化",  // dtEqualize
    u"直方圖",  // dtHistogram
    u"灰色",  // dtGray
    u"光源",  // dtLight
    u"左",  // dtLeft
    u"上",  // dtTop
    u"寬度",  // dtWidth
    u"高度",  // dtHeight
    u"色彩",  // dtColor
    u"原圖比例",  // dtOriginalImageQuantity
    u"透鏡",  // dtLens
    u"折射",  // dtRefraction
    u"參數預覽",  // dtParametersPreview
    u"品質",  // dtQuality
    u"DCT 方法",  // dtDCTMethod
    u"平滑係數",  // dtSmoothingFactor
    u"灰階",  // dtGrayScale
    u"最佳霍夫曼",  // dtOptimalHuffman
    u"原始大小",  // dtOriginalSize
    u"壓縮後大小",  // dtCompressedSize
    u"進階",  // dtAdvanced
    u"漸進式",  // dtProgressive
    u"壓縮",  // dtCompression
    u"影像索引",  // dtImageIndex
    u"光度",  // dtPhotometric
    u"掃描文件資訊",  // dtScannedDocumentInfo
    u"名稱",  // dtName
    u"描述",  // dtDescription
    u"頁面名稱",  // dtPageName
    u"頁碼",  // dtPageNumber
    u"共",  // dtOf
    u"水平位置 (英吋)",  // dtHorizPositionInch
    u"垂直位置 (英吋)",  // dtVertPositionInch
    u"色彩數",  // dtColors
    u"透明",  // dtTransparent
    u"透明色",  // dtTransparentColor
    u"交錯",  // dtInterlaced
    u"背景",  // dtBackground
    u"水平位置",  // dtHorizPosition
    u"垂直位置",  // dtVertPosition
    u"延遲時間",  // dtDelayTime
    u"濾鏡",  // dtFilter
    u"波形",  // dtWave
    u"振幅",  // dtAmplitude
    u"波長",  // dtWaveLength
    u"相位",  // dtPhase
    u"反射",  // dtReflective
    u"自訂濾鏡",  // dtUserFilter
    u"形態學濾鏡",  // dtMorphingFilters
    u"視窗大小",  // dtWindowSize
    u"最大值",  // dtMaximum
    u"最小值",  // dtMinimum
    u"開運算",  // dtOpening
    u"閉運算",  // dtClosing
    u"旋轉",  // dtRotate
    u"翻轉",  // dtFlip
    u"水平",  // dtHorizontal
    u"垂直",  // dtVertical
    u"頻域影像",  // dtFrequencyDomainImage
    u"選取要清除的區域",  // dtSelectRegionToClean
    u"清除",  // dtClear
    u"重設",  // dtReset
    u"動畫",  // dtAnimate
    u"載入濾鏡",  // dtLoadFilter
    u"儲存濾鏡",  // dtSaveFilter
    u"凹凸貼圖",  // dtBumpMap
    u"列印",  // dtPrint
    u"邊界",  // dtMargins
    u"英吋",  // dtInches
    u"右",  // dtRight
    u"下",  // dtBottom
    u"位置",  // dtPosition
    u"大小",  // dtSize
    u"一般",  // dtNormal
    u"符合頁面",  // dtFitToPage
    u"延展至頁面",  // dtStretchToPage
    u"指定大小",  // dtSpecifiedSize
    u"伽瑪校正",  // dtGammaCorrection
    u"值",  // dtValue2
    u"列印設定",  // dtPrintSetup
    u"左邊界",  // dtLeftMargin
    u"上邊界",  // dtTopMargin
    u"右邊界",  // dtRightMargin
    u"下邊界",  // dtBottomMargin
    u"位置/大小",  // dtLocationSize
    u"左上",  // dtTopLeft
    u"中上",  // dtTopCenter
    u"右上",  // dtTopRight
    u"左中",  // dtCenterLeft
    u"置中",  // dtCenter
    u"右中",  // dtCenterRight
    u"左下",  // dtBottomLeft
    u"中下",  // dtBottomCenter
    u"右下",  // dtBottomRight
    u"關閉",  // dtClose
    u"應用",  // dtApply
    u"度量單位",  // dtMeasureUnits
    u"單位",  // dtUnits
    u"比率",  // dtRate
    u"所有圖形",  // dtAllGraphics
    u"Video for Windows",  // dtVideoForWindows
    u"檔案",  // dtFile
    u"記憶體",  // dtMem
    u"依您選取的變更自動更新預覽",  // dtLockPreviewHint
    u"全部列印",  // dtPrintAll
    u"列印選取範圍",  // dtPrintSelected
    u"常用圖形檔案",  // dtCommonGraphicFiles
    u"所有檔案",  // dtAllFiles
    u"HSV",  // dtHSV
    u"HSL",  // dtHSL
    u"RGB",  // dtRGB
    u"FFT",  // dtFFT
    u"銳利化",  // dtSharpen
    u"通道",  // dtChannels
    u"像素",  // dtPixel
    u"影格",  // dtFrames
    u"位元",  // dtBit
    u"位元組",  // dtByte
    u"dpi",  // dtDpi
    u"KB",  // dtKB
    u"符合",  // dtFit
};

const char16_t* const kDanish[IEWordCount] = {
    u"Forhåndsvisning",  // dtPreview
    u"Original",  // dtOriginal
    u"Resultat",  // dtResult
    u"OK",  // dtOK
    u"Annuller",  // dtCancel
    u"Lås forhåndsvisning",  // dtLockPreview
    u"Kopiér resultatet til originalen",  // dtCopyResultToOriginal
    u"Kontrast",  // dtContrast
    u"Lysstyrke",  // dtBrightness
    u"Farvetone",  // dtHue
    u"Mætning",  // dtSaturation
    u"Værdi",  // dtValue
    u"Grundfarve",  // dtBaseColor
    u"Ny farve",  // dtNewColor
    u"Luminans",  // dtLuminosity
    u"Rød",  // dtRed
    u"Grøn",  // dtGreen
    u"Blå",  // dtBlue
    u"Filterværdier",  // dtFilterValues
    u"Forudindstillinger",  // dtPresets
    u"Divisor",  // dtDivisor
    u"Indlæs",  // dtLoad
    u"Gem",  // dtSave
    u"Udligning",  // dtEqualization
    u"Tærskel",  // dtThreshold
    u"Udlign",  // dtEqualize
    u"Histogram",  // dtHistogram
    u"Grå",  // dtGray
    u"Lys",  // dtLight
    u"Venstre",  // dtLeft
    u"Øverst",  // dtTop
    u"Bredde",  // dtWidth
    u"Højde",  // dtHeight
    u"Farve",  // dtColor
    u"Andel af originalbilledet",  // dtOriginalImageQuantity
    u"Linse",  // dtLens
    u"Brydning",  // dtRefraction
    u"Forhåndsvisning af parametre",  // dtParametersPreview
    u"Kvalitet",  // dtQuality
    u"DCT-metode",  // dtDCTMethod
    u"Udjævningsfaktor",  // dtSmoothingFactor
    u"Gråtoner",  // dtGrayScale
    u"Optimeret Huffman",  // dtOptimalHuffman
    u"Oprindelig størrelse",  // dtOriginalSize
    u"Komprimeret størrelse",  // dtCompressedSize
    u"Avanceret",  // dtAdvanced
    u"Progressiv",  // dtProgressive
    u"Komprimering",  // dtCompression
    u"Billedindeks",  // dtImageIndex
    u"Fotometrisk",  // dtPhotometric
    u"Oplysninger om scannet dokument",  // dtScannedDocumentInfo
    u"Navn",  // dtName
    u"Beskrivelse",  // dtDescription
    u"Sidenavn",  // dtPageName
    u"Sidenummer",  // dtPageNumber
    u"af",  // dtOf
    u"Vandr. position (tommer)",  // dtHorizPositionInch
    u"Lodr. position (tommer)",  // dtVertPositionInch
    u"Farver",  // dtColors
    u"Gennemsigtig",  // dtTransparent
    u"Gennemsigtig farve",  // dtTransparentColor
    u"Sammenflettet",  // dtInterlaced
    u"Baggrund",  // dtBackground
    u"Vandr. position",  // dtHorizPosition
    u"Lodr. position",  // dtVertPosition
    u"Forsinkelse",  // dtDelayTime
    u"Filter",  // dtFilter
    u"Bølge",  // dtWave
    u"Amplitude",  // dtAmplitude
    u"Bølgelængde",  // dtWaveLength
    u"Fase",  // dtPhase
    u"Reflekterende",  // dtReflective
    u"Brugerfilter",  // dtUserFilter
    u"Morfologiske filtre",  // dtMorphingFilters
    u"Vinduesstørrelse",  // dtWindowSize
    u"Maksimum",  // dtMaximum
    u"Minimum",  // dtMinimum
    u"Åbning",  // dtOpening
    u"Lukning",  // dtClosing
    u"Rotér",  // dtRotate
    u"Vend",  // dtFlip
    u"Vandret",  // dtHorizontal
    u"Lodret",  // dtVertical
    u"Billede i frekvensdomænet",  // dtFrequencyDomainImage
    u"Vælg det område, der skal renses",  // dtSelectRegionToClean
    u"Ryd",  // dtClear
    u"Nulstil",  // dtReset
    u"Animér",  // dtAnimate
    u"Indlæs filter",  // dtLoadFilter
    u"Gem filter",  // dtSaveFilter
    u"Reliefkort",  // dtBumpMap
    u"Udskriv",  // dtPrint
    u"Margener",  // dtMargins
    u"tommer",  // dtInches
    u"Højre",  // dtRight
    u"Nederst",  // dtBottom
    u"Placering",  // dtPosition
    u"Størrelse",  // dtSize
    u"Normal",  // dtNormal
    u"Tilpas til siden",  // dtFitToPage
    u"Stræk til siden",  // dtStretchToPage
    u"Angivet størrelse",  // dtSpecifiedSize
    u"Gammakorrektion",  // dtGammaCorrection
    u"Værdi",  // dtValue2
    u"Udskriftsindstillinger",  // dtPrintSetup
    u"Venstre margen",  // dtLeftMargin
    u"Topmargen",  // dtTopMargin
    u"Højre margen",  // dtRightMargin
    u"Bundmargen",  // dtBottomMargin
    u"Placering/størrelse",  // dtLocationSize
    u"Øverst til venstre",  // dtTopLeft
    u"Øverst i midten",  // dtTopCenter
    u"Øverst til højre",  // dtTopRight
    u"Midt til venstre",  // dtCenterLeft
    u"Midte",  // dtCenter
    u"Midt til højre",  // dtCenterRight
    u"Nederst til venstre",  // dtBottomLeft
    u"Nederst i midten",  // dtBottomCenter
    u"Nederst til højre",  // dtBottomRight
    u"Luk",  // dtClose
    u"Anvend",  // dtApply
    u"Måleenheder",  // dtMeasureUnits
    u"Enheder",  // dtUnits
    u"Forhold",  // dtRate
    u"Al grafik",  // dtAllGraphics
    u"Video for Windows",  // dtVideoForWindows
    u"Fil",  // dtFile
    u"Hukommelse",  // dtMem
    u"Opdaterer automatisk forhåndsvisningen med de ændringer, du har valgt",  // dtLockPreviewHint
    u"Udskriv alle",  // dtPrintAll
    u"Udskriv markerede",  // dtPrintSelected
    u"Almindelige grafikfiler",  // dtCommonGraphicFiles
    u"Alle filer",  // dtAllFiles
    u"HSV",  // dtHSV
    u"HSL",  // dtHSL
    u"RGB",  // dtRGB
    u"FFT",  // dtFFT
    u"Gør skarpere",  // dtSharpen
    u"Kanaler",  // dtChannels
    u"pixel",  // dtPixel
    u"billeder",  // dtFrames
    u"bit",  // dtBit
    u"byte",  // dtByte
    u"dpi",  // dtDpi
    u"KB",  // dtKB
    u"Tilpas",  // dtFit
};

const char16_t* const kTurkish[IEWordCount] = {
    u"Önizleme",  // dtPreview
    u"Orijinal",  // dtOriginal
    u"Sonuç",  // dtResult
    u"Tamam",  // dtOK
    u"İptal",  // dtCancel
    u"Önizlemeyi kilitle",  // dtLockPreview
    u"Sonucu orijinale kopyala",  // dtCopyResultToOriginal
    u"Kontrast",  // dtContrast
    u"Parlaklık",  // dtBrightness
    u"Ton",  // dtHue
    u"Doygunluk",  // dtSaturation
    u"Değer",  // dtValue
    u"Temel renk",  // dtBaseColor
    u"Yeni renk",  // dtNewColor
    u"Işıklılık",  // dtLuminosity
    u"Kırmızı",  // dtRed
    u"Yeşil",  // dtGreen
    u"Mavi",  // dtBlue
    u"Filtre değerleri",  // dtFilterValues
    u"Hazır ayarlar",  // dtPresets
    u"Bölen",  // dtDivisor
    u"Yükle",  // dtLoad
    u"Kaydet",  // dtSave
    u"Eşitleme",  // dtEqualization
    u"Eşik",  // dtThreshold
    u"Eşitle",  // dtEqualize
    u"Histogram",  // dtHistogram
    u"Gri",  // dtGray
    u"Işık",  // dtLight
    u"Sol",  // dtLeft
    u"Üst",  // dtTop
    u"Genişlik",  // dtWidth
    u"Yükseklik",  // dtHeight
    u"Renk",  // dtColor
    u"Orijinal görüntü miktarı",  // dtOriginalImageQuantity
    u"Mercek",  // dtLens
    u"Kırılma",  // dtRefraction
    u"Parametre önizlemesi",  // dtParametersPreview
    u"Kalite",  // dtQuality
    u"DCT yöntemi",  // dtDCTMethod
    u"Yumuşatma katsayısı",  // dtSmoothingFactor
    u"Gri tonlama",  // dtGrayScale
    u"En uygun Huffman",  // dtOptimalHuffman
    u"Orijinal boyut",  // dtOriginalSize
    u"Sıkıştırılmış boyut",  // dtCompressedSize
    u"Gelişmiş",  // dtAdvanced
    u"Aşamalı",  // dtProgressive
    u"Sıkıştırma",  // dtCompression
    u"Görüntü dizini",  // dtImageIndex
    u"Fotometrik",  // dtPhotometric
    u"Taranmış belge bilgisi",  // dtScannedDocumentInfo
    u"Ad",  // dtName
    u"Açıklama",  // dtDescription
    u"Sayfa adı",  // dtPageName
    u"Sayfa numarası",  // dtPageNumber
    u"/",  // dtOf
    u"Yatay konum (inç)",  // dtHorizPositionInch
    u"Dikey konum (inç)",  // dtVertPositionInch
    u"Renkler",  // dtColors
    u"Saydam",  // dtTransparent
    u"Saydam renk",  // dtTransparentColor
    u"Geçmeli",  // dtInterlaced
    u"Arka plan",  // dtBackground
    u"Yatay konum",  // dtHorizPosition
    u"Dikey konum",  // dtVertPosition
    u"Gecikme süresi",  // dtDelayTime
    u"Filtre",  // dtFilter
    u"Dalga",  // dtWave
    u"Genlik",  // dtAmplitude
    u"Dalga boyu",  // dtWaveLength
    u"Faz",  // dtPhase
    u"Yansıtıcı",  // dtReflective
    u"Kullanıcı filtresi",  // dtUserFilter
    u"Morfolojik filtreler",  // dtMorphingFilters
    u"Pencere boyutu",  // dtWindowSize
    u"En büyük",  // dtMaximum
    u"En küçük",  // dtMinimum
    u"Açma",  // dtOpening
    u"Kapama",  // dtClosing
    u"Döndür",  // dtRotate
    u"Çevir",  // dtFlip
    u"Yatay",  // dtHorizontal
    u"Dikey",  // dtVertical
    u"Frekans alanı görüntüsü",  // dtFrequencyDomainImage
    u"Temizlenecek bölgeyi seçin",  // dtSelectRegionToClean
    u"Temizle",  // dtClear
    u"Sıfırla",  // dtReset
    u"Canlandır",  // dtAnimate
    u"Filtre yükle",  // dtLoadFilter
    u"Filtre kaydet",  // dtSaveFilter
    u"Kabartma haritası",  // dtBumpMap
    u"Yazdır",  // dtPrint
    u"Kenar boşlukları",  // dtMargins
    u"inç",  // dtInches
    u"Sağ",  // dtRight
    u"Alt",  // dtBottom
    u"Konum",  // dtPosition
    u"Boyut",  // dtSize
    u"Normal",  // dtNormal
    u"Sayfaya sığdır",  // dtFitToPage
    u"Sayfaya uzat",  // dtStretchToPage
    u"Belirtilen boyut",  // dtSpecifiedSize
    u"Gama düzeltmesi",  // dtGammaCorrection
    u"Değer",  // dtValue2
    u"Yazdırma ayarları",  // dtPrintSetup
    u"Sol kenar boşluğu",  // dtLeftMargin
    u"Üst kenar boşluğu",  // dtTopMargin
    u"Sağ kenar boşluğu",  // dtRightMargin
    u"Alt kenar boşluğu",  // dtBottomMargin
    u"Konum/boyut",  // dtLocationSize
    u"Sol üst",  // dtTopLeft
    u"Orta üst",  // dtTopCenter
    u"Sağ üst",  // dtTopRight
    u"Sol orta",  // dtCenterLeft
    u"Orta",  // dtCenter
    u"Sağ orta",  // dtCenterRight
    u"Sol alt",  // dtBottomLeft
    u"Orta alt",  // dtBottomCenter
    u"Sağ alt",  // dtBottomRight
    u"Kapat",  // dtClose
    u"Uygula",  // dtApply
    u"Ölçü birimleri",  // dtMeasureUnits
    u"Birimler",  // dtUnits
    u"Oran",  // dtRate
    u"Tüm grafikler",  // dtAllGraphics
    u"Video for Windows",  // dtVideoForWindows
    u"Dosya",  // dtFile
    u"Bellek",  // dtMem
    u"Önizlemeyi seçtiğiniz değişikliklerle otomatik olarak günceller",  // dtLockPreviewHint
    u"Tümünü yazdır",  // dtPrintAll
    u"Seçileni yazdır",  // dtPrintSelected
    u"Yaygın grafik dosyaları",  // dtCommonGraphicFiles
    u"Tüm dosyalar",  // dtAllFiles
    u"HSV",  // dtHSV
    u"HSL",  // dtHSL
    u"RGB",  // dtRGB
    u"FFT",  // dtFFT
    u"Keskinleştir",  // dtSharpen
    u"Kanallar",  // dtChannels
    u"piksel",  // dtPixel
    u"kare",  // dtFrames
    u"bit",  // dtBit
    u"bayt",  // dtByte
    u"dpi",  // dtDpi
    u"KB",  // dtKB
    u"Sığdır",  // dtFit
};

const char16_t* const kKorean[IEWordCount] = {
    u"미리 보기",  // dtPreview
    u"원본",  // dtOriginal
    u"결과",  // dtResult
    u"확인",  // dtOK
    u"취소",  // dtCancel
    u"미리 보기 잠금",  // dtLockPreview
    u"결과를 원본에 복사",  // dtCopyResultToOriginal
    u"대비",  // dtContrast
    u"밝기",  // dtBrightness
    u"색조",  // dtHue
    u"채도",  // dtSaturation
    u"명도",  // dtValue
    u"기본 색",  // dtBaseColor
    u"새 색",  // dtNewColor
    u"광도",  // dtLuminosity
    u"빨강",  // dtRed
    u"녹색",  // dtGreen
    u"파랑",  // dtBlue
    u"필터 값",  // dtFilterValues
    u"사전 설정",  // dtPresets
    u"제수",  // dtDivisor
    u"불러오기",  // dtLoad
    u"저장",  // dtSave
    u"평활화",  // dtEqualization
    u"임계값",  // dtThreshold
    u"평활화 적용",  // dtEqualize
    u"히스토그램",  // dtHistogram
    u"회색",  // dtGray
    u"조명",  // dtLight
    u"왼쪽",  // dtLeft
    u"위쪽",  // dtTop
    u"너비",  // dtWidth
    u"높이",  // dtHeight
    u"색",  // dtColor
    u"원본 이미지 비율",  // dtOriginalImageQuantity
    u"렌즈",  // dtLens
    u"굴절",  // dtRefraction
    u"매개 변수 미리 보기",  // dtParametersPreview
    u"품질",  // dtQuality
    u"DCT 방식",  // dtDCTMethod
    u"스무딩 계수",  // dtSmoothingFactor
    u"회색조",  // dtGrayScale
    u"최적 허프만",  // dtOptimalHuffman
    u"원래 크기",  // dtOriginalSize
    u"압축된 크기",  // dtCompressedSize
    u"고급",  // dtAdvanced
    u"프로그레시브",  // dtProgressive
    u"압축",  // dtCompression
    u"이미지 인덱스",  // dtImageIndex
    u"포토메트릭",  // dtPhotometric
    u"스캔한 문서 정보",  // dtScannedDocumentInfo
    u"이름",  // dtName
    u"설명",  // dtDescription
    u"페이지 이름",  // dtPageName
    u"페이지 번호",  // dtPageNumber
    u"/",  // dtOf
    u"가로 위치(인치)",  // dtHorizPositionInch
    u"세로 위치(인치)",  // dtVertPositionInch
    u"색 수",  // dtColors
    u"투명",  // dtTransparent
    u"투명 색",  // dtTransparentColor
    u"인터레이스",  // dtInterlaced
    u"배경",  // dtBackground
    u"가로 위치",  // dtHorizPosition
    u"세로 위치",  // dtVertPosition
    u"지연 시간",  // dtDelayTime
    u"필터",  // dtFilter
    u"물결",  // dtWave
    u"진폭",  // dtAmplitude
    u"파장",  // dtWaveLength
    u"위상",  // dtPhase
    u"반사",  // dtReflective
    u"사용자 필터",  // dtUserFilter
    u"형태학 필터",  // dtMorphingFilters
    u"창 크기",  // dtWindowSize
    u"최대값",  // dtMaximum
    u"최소값",  // dtMinimum
    u"열림",  // dtOpening
    u"닫힘",  // dtClosing
    u"회전",  // dtRotate
    u"뒤집기",  // dtFlip
    u"가로",  // dtHorizontal
    u"세로",  // dtVertical
    u"주파수 영역 이미지",  // dtFrequencyDomainImage
    u"정리할 영역을 선택하십시오",  // dtSelectRegionToClean
    u"지우기",  // dtClear
    u"재설정",  // dtReset
    u"애니메이션",  // dtAnimate
    u"필터 불러오기",  // dtLoadFilter
    u"필터 저장",  // dtSaveFilter
    u"범프 맵",  // dtBumpMap
    u"인쇄",  // dtPrint
    u"여백",  // dtMargins
    u"인치",  // dtInches
    u"오른쪽",  // dtRight
    u"아래쪽",  // dtBottom
    u"위치",  // dtPosition
    u"크기",  // dtSize
    u"보통",  // dtNormal
    u"페이지에 맞춤",  // dtFitToPage
    u"페이지에 늘이기",  // dtStretchToPage
    u"지정한 크기",  // dtSpecifiedSize
    u"감마 보정",  // dtGammaCorrection
    u"값",  // dtValue2
    u"인쇄 설정",  // dtPrintSetup
    u"왼쪽 여백",  // dtLeftMargin
    u"위쪽 여백",  // dtTopMargin
    u"오른쪽 여백",  // dtRightMargin
    u"아래쪽 여백",  // dtBottomMargin
    u"위치/크기",  // dtLocationSize
    u"왼쪽 위",  // dtTopLeft
    u"가운데 위",  // dtTopCenter
    u"오른쪽 위",  // dtTopRight
    u"왼쪽 가운데",  // dtCenterLeft
    u"가운데",  // dtCenter
    u"오른쪽 가운데",  // dtCenterRight
    u"왼쪽 아래",  // dtBottomLeft
    u"가운데 아래",  // dtBottomCenter
    u"오른쪽 아래",  // dtBottomRight
    u"닫기",  // dtClose
    u"적용",  // dtApply
    u"측정 단위",  // dtMeasureUnits
    u"단위",  // dtUnits
    u"비율",  // dtRate
    u"모든 그래픽",  // dtAllGraphics
    u"Video for Windows",  // dtVideoForWindows
    u"파일",  // dtFile
    u"메모리",  // dtMem
    u"선택한 변경 내용으로 미리 보기를 자동으로 업데이트합니다",  // dtLockPreviewHint
    u"모두 인쇄",  // dtPrintAll
    u"선택 영역 인쇄",  // dtPrintSelected
    u"일반 그래픽 파일",  // dtCommonGraphicFiles
    u"모든 파일",  // dtAllFiles
    u"HSV",  // dtHSV
    u"HSL",  // dtHSL
    u"RGB",  // dtRGB
    u"FFT",  // dtFFT
    u"선명하게",  // dtSharpen
    u"채널",  // dtChannels
    u"픽셀",  // dtPixel
    u"프레임",  // dtFrames
    u"비트",  // dtBit
    u"바이트",  // dtByte
    u"dpi",  // dtDpi
    u"KB",  // dtKB
    u"맞춤",  // dtFit
};

// One IESetLanguageText call a word, ids in ascending order; an entry without a word (the
// Polish rate) is left as it is.
void FillRow(TMsgLanguage Language, const char16_t* const (&Words)[IEWordCount]) {
  for (Integer id = 0; id < IEWordCount; ++id)
    if (Words[id]) IESetLanguageText(Language, static_cast<Byte>(id), Words[id]);
}

}  // namespace

void IEInitTextsEnglish() { FillRow(msEnglish, kEnglish); }
void IEInitTextsItalian() { FillRow(msItalian, kItalian); }
void IEInitTextsGerman() { FillRow(msGerman, kGerman); }
void IEInitTextsSpanish() { FillRow(msSpanish, kSpanish); }
void IEInitTextsFrench() { FillRow(msFrench, kFrench); }
void IEInitTextsPortuguese() { FillRow(msPortuguese, kPortuguese); }
void IEInitTextsGreek() { FillRow(msGreek, kGreek); }
void IEInitTextsRussian() { FillRow(msRussian, kRussian); }
void IEInitTextsDutch() { FillRow(msDutch, kDutch); }
void IEInitTextsSwedish() { FillRow(msSwedish, kSwedish); }
void IEInitTextsPolish() { FillRow(msPolish, kPolish); }
void IEInitTextsJapanese() { FillRow(msJapanese, kJapanese); }
void IEInitTextsCzech() { FillRow(msCzech, kCzech); }
void IEInitTextsFinnish() { FillRow(msFinnish, kFinnish); }
void IEInitTextsFarsi() { FillRow(msFarsi, kFarsi); }
void IEInitTextsChinese() { FillRow(msChinese, kChinese); }
void IEInitTextsChineseTraditional() { FillRow(msChineseTraditional, kChineseTraditional); }
void IEInitTextsDanish() { FillRow(msDanish, kDanish); }
void IEInitTextsTurkish() { FillRow(msTurkish, kTurkish); }
void IEInitTextsKorean() { FillRow(msKorean, kKorean); }

void IEInitLanguageTexts() {
  IEInitTextsEnglish();
  IEInitTextsItalian();
  IEInitTextsGerman();
  IEInitTextsSpanish();
  IEInitTextsFrench();
  IEInitTextsPortuguese();
  IEInitTextsGreek();
  IEInitTextsRussian();
  IEInitTextsDutch();
  IEInitTextsSwedish();
  IEInitTextsPolish();
  IEInitTextsJapanese();
  IEInitTextsCzech();
  IEInitTextsFinnish();
  IEInitTextsFarsi();
  IEInitTextsChinese();
  IEInitTextsChineseTraditional();
  IEInitTextsDanish();
  IEInitTextsTurkish();
  IEInitTextsKorean();
}

void IEFreeLanguageTexts() {
  for (auto& row : IEWordTable)
    for (WideString& text : row) WideString().swap(text);
}
